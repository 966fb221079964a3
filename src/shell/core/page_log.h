// The page's copy of the log lines ("log://log"). Lines come from any thread and reach the page in
// batches: at most one hand-off to the event loop is pending at a time, and one page call carries a
// whole batch. A flood of lines therefore costs the logging thread a queue push, not a task and a
// script call per line, and what waits for the page is bounded: past `capacity` waiting lines, lines
// are only counted, and the page gets one line saying how many it was not shown. Standard output and
// orvale.log get every line whatever happens here.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvale::shell {

struct PageLogLine {
  std::string text;
  int level = 3;
  bool operator==(const PageLogLine&) const = default;
};

class PageLogQueue {
 public:
  // Runs `drain` later on the event loop. Called at most once per batch.
  using Schedule = std::function<void(std::function<void()> drain)>;
  // Hands one batch, in logging order, to the page.
  using Deliver = std::function<void(std::vector<PageLogLine> lines)>;
  // Makes the line that tells the page how many lines it was not shown.
  using Summary = std::function<PageLogLine(std::uint64_t not_shown)>;

  PageLogQueue(std::size_t capacity, Schedule schedule, Deliver deliver, Summary summary)
      : capacity_(capacity),
        schedule_(std::move(schedule)),
        deliver_(std::move(deliver)),
        summary_(std::move(summary)) {}

  // Any thread.
  void push(std::string line, int level);
  // On the event loop: hands the waiting lines (and the count of the lines not shown) to the page.
  void drain();

 private:
  const std::size_t capacity_;
  Schedule schedule_;
  Deliver deliver_;
  Summary summary_;
  std::mutex mutex_;
  std::vector<PageLogLine> waiting_;
  std::uint64_t not_shown_ = 0;
  bool scheduled_ = false;
};

// "N lines not shown in the console (they are in orvale.log)"
std::string not_shown_text(std::uint64_t not_shown);

}  // namespace orvale::shell
