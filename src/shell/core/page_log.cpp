/*
 * Batches log lines pushed from any thread and hands each batch to the page from a drain scheduled
 * on the event loop.
 */
#include "shell/core/page_log.h"

namespace orvale::shell {

void PageLogQueue::push(std::string line, int level) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // At capacity the line is dropped and only counted.
    if (waiting_.size() < capacity_)
      waiting_.push_back({std::move(line), level});
    else
      ++not_shown_;
    // Only the first push since the last drain schedules one.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) schedule_([this] { drain(); });
}

void PageLogQueue::drain() {
  std::vector<PageLogLine> lines;
  std::uint64_t not_shown = 0;
  {
    std::lock_guard lock(mutex_);
    lines.swap(waiting_);
    not_shown = not_shown_;
    not_shown_ = 0;
    // The flag is cleared before delivery, so a push during deliver_ schedules a new drain.
    scheduled_ = false;
  }
  // The summary line comes after the kept lines.
  if (not_shown > 0) lines.push_back(summary_(not_shown));
  if (!lines.empty()) deliver_(std::move(lines));
}

std::string not_shown_text(std::uint64_t not_shown) {
  return std::to_string(not_shown) + (not_shown == 1 ? " line" : " lines") +
         " not shown in the console (they are in orvale.log)";
}

}  // namespace orvale::shell
