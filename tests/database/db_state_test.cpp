#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace orvale::database
