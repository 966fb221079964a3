#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/test_support.h"
#include "libs/database/db_state.h"

namespace orvale::database {
namespace {

using orvale::testing::TempDir;
using namespace std::chrono_literals;

// The queue takes every waiting job at once and spins before it sleeps; neither may reorder jobs,
// lose one, or leave a job posted to a sleeping thread waiting.
TEST(DBStateTest, JobsRunInPostingOrderFromManyThreadsAndAfterTheThreadSlept) {
  TempDir dir;
  auto opened = DBState::open(dir.db());
  ASSERT_TRUE(opened) << opened.error().display();
  auto state = *opened;

  constexpr int kThreads = 4;
  constexpr int kJobs = 3000;
  std::vector<std::pair<int, int>> ran;  // touched only by jobs, on the database thread
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        state->post([&ran, t, i](DB&) { ran.emplace_back(t, i); });
        if (i % 500 == 0) std::this_thread::sleep_for(1ms);  // let the thread run dry and sleep now and then
      }
    });
  }
  for (auto& p : posters) p.join();
  // A job posted from inside a job runs after everything already queued.
  auto nested = state->submit([&](DB&) {
    state->post([&ran](DB&) { ran.emplace_back(-1, 0); });
    return ran.size();
  });
  ASSERT_EQ(nested.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(nested.get(), static_cast<std::size_t>(kThreads * kJobs));

  std::this_thread::sleep_for(20ms);  // well past the spin: the thread is blocked now
  auto after_sleep = state->submit([&](DB&) { return ran.size(); });
  ASSERT_EQ(after_sleep.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(after_sleep.get(), static_cast<std::size_t>(kThreads * kJobs + 1));

  std::vector<int> next(kThreads, 0);
  for (std::size_t k = 0; k + 1 < ran.size(); ++k) {
    auto [t, i] = ran[k];
    ASSERT_EQ(i, next[t]) << "thread " << t << " job out of order";
    ++next[t];
  }
  EXPECT_EQ(ran.back(), std::make_pair(-1, 0));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kJobs);
}

TEST(DBStateTest, DestroyingTheStateRunsTheJobsStillQueued) {
  TempDir dir;
  auto opened = DBState::open(dir.db());
  ASSERT_TRUE(opened) << opened.error().display();
  std::shared_ptr<DBState> state = std::move(*opened);
  std::atomic<int> count{0};
  state->post([](DB&) { std::this_thread::sleep_for(20ms); });  // the rest queue up behind it
  for (int i = 0; i < 100; ++i) state->post([&count](DB&) { ++count; });
  state.reset();  // the last holder: joins the thread once the queue is empty
  EXPECT_EQ(count.load(), 100);
}

// The program ends right after its shut-down without destroying the state: the connection must be
// closed by then (its write-ahead log written back and removed), while the state is still held.
TEST(DBStateTest, ShutDownClosesTheConnectionWhileTheStateIsStillHeld) {
  TempDir dir;
  auto opened = DBState::open(dir.db());
  ASSERT_TRUE(opened) << opened.error().display();
  std::shared_ptr<DBState> state = std::move(*opened);
  auto written = state->submit([](DB& db) { return db.insert_playlist("Kept", {}); }).get();
  ASSERT_TRUE(written) << written.error().display();
  auto wal = dir.db();
  wal += "-wal";
  ASSERT_TRUE(std::filesystem::exists(wal));
  state->shut_down();
  EXPECT_FALSE(std::filesystem::exists(wal));
  EXPECT_FALSE(state->post([](DB&) {}));
  state.reset();  // shutting down again on destruction finds nothing left to do
}

// Returns once short work has run on this thread: the database thread has let go of its last batch.
void wait_until_idle(DBState& state) {
  for (int i = 0; i < 1000; ++i) {
    auto here = std::make_shared<std::atomic<bool>>(false);
    const auto caller = std::this_thread::get_id();
    state.run_now_or_post([caller](DB&) { return std::this_thread::get_id() == caller; },
                          [here](bool ran_here) { here->store(ran_here); });
    if (here->load()) return;
    std::this_thread::sleep_for(1ms);
  }
  FAIL() << "the database never became idle";
}

// Short work runs on the caller's thread only when the database is idle; otherwise it takes its turn
// in the queue, and whatever is posted while it runs waits for it.
TEST(DBStateTest, RunNowOrPostRunsHereOnlyWhenIdleAndKeepsTheOrder) {
  TempDir dir;
  auto opened = DBState::open(dir.db());
  ASSERT_TRUE(opened) << opened.error().display();
  auto state = *opened;
  const auto caller = std::this_thread::get_id();
  // Idle: runs here, answers before the call returns, and leaves the generation alone.
  wait_until_idle(*state);
  std::uint64_t first_generation = 0;
  std::thread::id ran_on;
  bool answered = false;
  state->run_now_or_post(
      [&](DB&) {
        first_generation = state->generation();
        return std::this_thread::get_id();
      },
      [&](std::thread::id id) {
        ran_on = id;
        answered = true;
      });
  EXPECT_TRUE(answered);
  EXPECT_EQ(ran_on, caller);
  std::promise<int> posted_meanwhile;
  std::uint64_t second_generation = 0;
  state->run_now_or_post(
      [&](DB&) {
        second_generation = state->generation();
        state->post([&](DB&) { posted_meanwhile.set_value(1); });  // waits for this work to finish
        return 0;
      },
      [](int) {});
  EXPECT_EQ(second_generation, first_generation);
  auto meanwhile = posted_meanwhile.get_future();
  ASSERT_EQ(meanwhile.wait_for(10s), std::future_status::ready);  // the database thread was woken for it
  wait_until_idle(*state);
  std::uint64_t after_batch = 0;
  state->run_now_or_post([&](DB&) { return state->generation(); }, [&](std::uint64_t g) { after_batch = g; });
  EXPECT_GT(after_batch, second_generation);

  // Behind a running job: queued, run on the database thread between the jobs posted around it.
  std::promise<void> gate;
  std::vector<std::string> order;  // touched by jobs only
  state->post([&](DB&) {
    gate.get_future().wait();
    order.push_back("long job");
  });
  std::promise<bool> lookup_done;
  state->run_now_or_post(
      [&](DB&) {
        order.push_back("lookup");
        return state->on_database_thread();
      },
      [&](bool on_db_thread) { lookup_done.set_value(on_db_thread); });
  state->post([&](DB&) { order.push_back("later job"); });
  auto lookup = lookup_done.get_future();
  EXPECT_EQ(lookup.wait_for(20ms), std::future_status::timeout);
  gate.set_value();
  ASSERT_EQ(lookup.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(lookup.get());
  state->submit([](DB&) { return 0; }).get();
  EXPECT_EQ(order, (std::vector<std::string>{"long job", "lookup", "later job"}));
}

// Callers running short work and posters from many threads: the database is never used by two at
// once, and every piece of work runs exactly once.
TEST(DBStateTest, ShortWorkAndQueuedJobsNeverOverlap) {
  TempDir dir;
  auto opened = DBState::open(dir.db());
  ASSERT_TRUE(opened) << opened.error().display();
  auto state = *opened;

  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> ran{0};
  std::atomic<int> answered{0};
  auto use = [&] {
    if (inside.fetch_add(1) != 0) ++overlaps;
    std::this_thread::yield();
    inside.fetch_sub(1);
    return ++ran;
  };
  constexpr int kThreads = 6;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if ((t + i) % 3 == 0) {
          state->post([&](DB&) { use(); });
        } else {
          state->run_now_or_post([&](DB&) { return use(); }, [&](int) { ++answered; });
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  state->submit([](DB&) { return 0; }).get();  // after everything queued
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(ran.load(), kThreads * kEach);
  int short_work = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) short_work += (t + i) % 3 != 0;
  EXPECT_EQ(answered.load(), short_work);
}

}  // namespace
}  // namespace orvale::database
