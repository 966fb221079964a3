// Work handed to the event-loop thread: it waits before the loop runs, runs only on the loop thread,
// and is dropped, its caller told, once the loop has ended.
#include "shell/core/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace orvale::shell {
namespace {

using namespace std::chrono_literals;

// Iterates `context` on this thread until `done` holds (or a generous limit passes).
template <typename Pred>
bool iterate_until(GMainContext* context, Pred done) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(context, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class MainQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
  }
  void TearDown() override {
    queue.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  GMainContext* context = nullptr;
  std::unique_ptr<MainQueue> queue = std::make_unique<MainQueue>(nullptr);
  void use_own_context() { queue = std::make_unique<MainQueue>(context); }
};

TEST_F(MainQueueTest, WorkFromAnotherThreadBeforeTheLoopWaitsAndRunsOnTheLoopThread) {
  use_own_context();
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread([&] {
    EXPECT_TRUE(queue->run([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    }));
  }).join();
  EXPECT_FALSE(ran) << "ran on the calling thread before the loop ran";
  queue->loop_started();
  ASSERT_TRUE(iterate_until(context, [&] { return ran.load(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(MainQueueTest, OnTheLoopThreadRunRunsAtOnceWhileTheLoopRunsAndPostWaits) {
  use_own_context();
  int ran = 0;
  EXPECT_TRUE(queue->run([&] { ++ran; }));
  EXPECT_EQ(ran, 0) << "ran before the loop started";
  queue->loop_started();
  ASSERT_TRUE(iterate_until(context, [&] { return ran == 1; }));
  EXPECT_TRUE(queue->run([&] { ++ran; }));
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(queue->post([&] { ++ran; }));
  EXPECT_EQ(ran, 2);
  ASSERT_TRUE(iterate_until(context, [&] { return ran == 3; }));
}

TEST_F(MainQueueTest, WorkRunsInTheOrderItWasHandedOver) {
  use_own_context();
  std::vector<int> order;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) queue->run([&order, i] { order.push_back(i); });
  }).join();
  queue->loop_started();
  ASSERT_TRUE(iterate_until(context, [&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainQueueTest, AfterTheLoopEndedWorkIsDroppedAndItsCallerTold) {
  use_own_context();
  queue->loop_started();
  std::atomic<int> ran{0};
  // Queued while the loop still ran, but never reached by it.
  auto queued = std::make_shared<int>(0);
  std::weak_ptr<int> watch = queued;
  std::thread([&, queued = std::move(queued)]() mutable { queue->run([&ran, queued] { ++ran; }); }).join();
  queue->loop_ended();
  EXPECT_TRUE(watch.expired()) << "queued work not let go of";
  bool answered = true;
  std::thread([&] { answered = queue->run([&] { ++ran; }) || queue->post([&] { ++ran; }); }).join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(queue->run([&] { ++ran; }));
  g_main_context_iteration(context, FALSE);
  EXPECT_EQ(ran, 0);
}

// The shell's own queue over GLib's default context, through its whole life: the free functions.
TEST(ShellMainQueue, BeforeDuringAndAfterTheLoop) {
  GMainContext* main_context = g_main_context_default();
  std::atomic<bool> on_caller{false};
  std::atomic<bool> ran{false};
  std::thread::id main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  std::thread([&] {
    auto caller = std::this_thread::get_id();
    run_on_main([&, caller] {
      on_caller = std::this_thread::get_id() == caller;
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  }).join();
  EXPECT_FALSE(ran) << "work ran on the calling thread before the loop ran";

  // A caller waiting for its result while the loop runs gets it from the loop thread.
  main_queue().loop_started();
  auto waited = std::async(std::launch::async, [] {
    return run_on_main_and_wait([] { return std::this_thread::get_id(); }, std::thread::id());
  });
  ASSERT_TRUE(
      iterate_until(main_context, [&] { return ran.load() && waited.wait_for(0s) == std::future_status::ready; }));
  EXPECT_FALSE(on_caller);
  EXPECT_EQ(ran_on, main_thread);
  EXPECT_EQ(waited.get(), main_thread);

  // A caller whose work was queued when the loop ended is told, and does not hang.
  std::promise<void> queued;
  auto stranded = std::async(std::launch::async, [&] {
    return run_on_main_and_wait(
        [&] {
          queued.set_value();
          return 1;
        },
        -1);
  });
  // The work sits in the queue (this thread does not iterate); end the loop under it.
  std::this_thread::sleep_for(50ms);
  main_queue().loop_ended();
  ASSERT_EQ(stranded.wait_for(10s), std::future_status::ready) << "a waiting caller hangs";
  EXPECT_EQ(stranded.get(), -1);
  EXPECT_FALSE(run_on_main([] { FAIL() << "ran after the loop ended"; }));
  EXPECT_FALSE(post_to_main([] { FAIL() << "ran after the loop ended"; }));
  EXPECT_EQ(run_on_main_and_wait([] { return 1; }, -1), -1);
  g_main_context_iteration(main_context, FALSE);
}

}  // namespace
}  // namespace orvale::shell
