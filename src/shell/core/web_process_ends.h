// What the shell does when a window's web process ends (a crash in WebKit or in a graphics driver):
// the page is loaded again in a new one, unless it ends again and again in a short time, when loading
// it again would only loop. A page whose web process stops making progress before the page has come back
// (ProgressWatch: it stopped or hangs, or ended before WebKit could tell) counts as one more end.
// Display-free.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "libs/utils/process_progress.h"

namespace orvale::shell {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;
  // This many ends within kWithin stop the reloading.
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kWithin{60};
  // A page whose web process never works is ended every ProgressWatch::kStillFor (and a look or two):
  // those ends too must reach the limit within kWithin, or such a page would be loaded again for ever.
  static_assert((kLimit - 1) * (utils::ProgressWatch::kStillFor + 2 * utils::ProgressWatch::kLongestCounted) < kWithin);

  // Counts an end at `now`; true when the page is to be loaded again, false once the ends come too
  // often (and from then on: a page given up is not tried again).
  bool reload_after_end(Clock::time_point now);
  bool given_up() const { return given_up_; }
  // The ends counted within kWithin of the last one.
  int recent() const { return static_cast<int>(ends_.size()); }

 private:
  std::deque<Clock::time_point> ends_;
  bool given_up_ = false;
};

// The failure text shown in the window in place of a page that was given up, in the form of the
// page's own start failure ("x_x + " and the error).
std::string web_process_failure_text(int ends, const std::string& reason);
// The reason given for a page whose web process made no progress before the page came back.
std::string not_ready_reason();

}  // namespace orvale::shell
