/*
 * Counts web-process ends over a sliding kWithin span, stops reloading once kLimit of them fall
 * within it, and builds the texts shown for a page that was given up.
 */
#include "shell/core/web_process_ends.h"

namespace orvale::shell {

bool WebProcessEnds::reload_after_end(Clock::time_point now) {
  if (given_up_) return false;
  while (!ends_.empty() && now - ends_.front() >= kWithin) ends_.pop_front();
  ends_.push_back(now);
  // Once set, given_up_ stays set: the early return above refuses every later end.
  given_up_ = static_cast<int>(ends_.size()) >= kLimit;
  return !given_up_;
}

std::string web_process_failure_text(int ends, const std::string& reason) {
  return "x_x + Error: the page's web process ended " + std::to_string(ends) + " times within " +
         std::to_string(WebProcessEnds::kWithin.count()) + " seconds (last: " + reason + ")";
}

std::string not_ready_reason() {
  return "its page did not come back and it made no progress for " +
         std::to_string(utils::ProgressWatch::kStillFor.count()) + " seconds";
}

}  // namespace orvale::shell
