// The page's copy of the log lines: batched, in order, bounded.
#include "shell/core/page_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace orvale::shell {
namespace {

// Collects what the queue hands out so a test can decide when drains run: the second constructor
// argument is where the queue schedules a drain, the third receives each delivered batch, and the
// fourth builds the closing line from the count of lines left out.
struct Recorder {
  std::vector<std::function<void()>> scheduled;
  std::vector<std::vector<PageLogLine>> batches;
  PageLogQueue queue;

  explicit Recorder(std::size_t capacity)
      : queue(
            capacity, [this](std::function<void()> drain) { scheduled.push_back(std::move(drain)); },
            [this](std::vector<PageLogLine> lines) { batches.push_back(std::move(lines)); },
            [](std::uint64_t n) {
              // Level 4 sets the summary apart from the test's own lines at level 3, so the
              // equality checks can tell them apart.
              return PageLogLine{not_shown_text(n), 4};
            }) {}

  void run_scheduled() {
    // Moving the drains out first means a drain that schedules another one adds it to an empty
    // vector, not to the one being looped over.
    auto pending = std::move(scheduled);
    scheduled.clear();
    for (auto& drain : pending) drain();
  }
};

std::vector<PageLogLine> numbered(int from, int to) {
  std::vector<PageLogLine> out;
  // Each line's text is its number, so the expected batches can be built from a range.
  for (int i = from; i < to; ++i) out.push_back({std::to_string(i), 3});
  return out;
}

TEST(PageLogQueue, OneHandOffPerBatchAndACountOfTheLinesNotShown) {
  struct Case {
    const char* name;
    std::size_t capacity;
    int lines;
    std::vector<PageLogLine> expected;
  };
  auto with_summary = [](std::vector<PageLogLine> lines, const char* summary) {
    lines.push_back({summary, 4});
    return lines;
  };
  // With capacity 10 and 11 pushes, the first 10 are kept and the summary counts 1; with capacity
  // 500 and 100000 pushes, it counts 100000 - 500 = 99500.
  const std::vector<Case> cases = {
      {"one line", 10, 1, numbered(0, 1)},
      {"up to the bound", 10, 10, numbered(0, 10)},
      {"one past the bound", 10, 11,
       with_summary(numbered(0, 10), "1 line not shown in the console (they are in orvale.log)")},
      {"a flood", 500, 100'000,
       with_summary(numbered(0, 500), "99500 lines not shown in the console (they are in orvale.log)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r(c.capacity);
    for (int i = 0; i < c.lines; ++i) r.queue.push(std::to_string(i), 3);
    // Only the first push of a batch schedules a drain; the later pushes join the pending batch.
    ASSERT_EQ(r.scheduled.size(), 1u);
    EXPECT_TRUE(r.batches.empty());
    r.run_scheduled();
    ASSERT_EQ(r.batches.size(), 1u);
    EXPECT_EQ(r.batches[0], c.expected);
    // After a drain the count starts again, and the next line is handed off anew.
    r.queue.push("next", 5);
    // The drain reset the batch, so this single push schedules a fresh drain.
    ASSERT_EQ(r.scheduled.size(), 1u);
    r.run_scheduled();
    ASSERT_EQ(r.batches.size(), 2u);
    EXPECT_EQ(r.batches[1], (std::vector<PageLogLine>{{"next", 5}}));
  }
}

// Lines from different threads may interleave freely, but each thread's lines must come out in the
// order that thread pushed them.
TEST(PageLogQueue, LinesFromManyThreadsKeepEachThreadsOrder) {
  Recorder r(100'000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) r.queue.push(std::to_string(t) + ":" + std::to_string(i), 3);
    });
  for (auto& t : threads) t.join();
  // All 4000 pushes share a single pending drain, and the capacity is large enough that nothing is
  // cut.
  ASSERT_EQ(r.scheduled.size(), 1u);
  r.run_scheduled();
  ASSERT_EQ(r.batches.size(), 1u);
  ASSERT_EQ(r.batches[0].size(), 4000u);
  std::vector<int> next(4, 0);
  for (const auto& line : r.batches[0]) {
    // With t below 10, the thread's index is the first character of the text.
    const int t = line.text[0] - '0';
    // next[t] holds the number expected next from thread t and moves forward as each of its lines
    // is checked.
    EXPECT_EQ(line.text, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

}  // namespace
}  // namespace orvale::shell
