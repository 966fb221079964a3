// What the shell does when a window's web process ends (a crash in WebKit or in a graphics driver):
// the page is loaded again in a new one, unless it ends again and again in a short time, when loading
// it again would only loop. A page that does not come back within kReadyWithin of a (re)load (its web
// process stopped, or ended before WebKit could tell) counts as one more end. Display-free.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace orvale::shell {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;
  // This many ends within kWithin stop the reloading.
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kWithin{60};
  // How long a page has, from the start of a (re)load, to commit and then to finish loading or to talk
  // on its channel.
  // Well under a third of kWithin, so that a page that never comes back is given up too.
  static constexpr std::chrono::seconds kReadyWithin{15};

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
// The reason given for a page that did not come back within kReadyWithin.
std::string not_ready_reason();

}  // namespace orvale::shell
