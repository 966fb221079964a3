// Whether a web process whose page has not come back yet still works: judged from what the system says
// of it (its state and CPU time), not from the wall clock alone, so that a page that loads slowly on a
// busy machine is left to finish while one whose web process stopped or hangs is ended. Display-free.
#pragma once

#include <chrono>
#include <optional>

#include "shell/core/child_process.h"

namespace orvale::shell {

class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A process that makes no progress for this long is taken as stopped or hung.
  static constexpr std::chrono::seconds kStillFor{15};
  // How often the shell looks.
  static constexpr std::chrono::milliseconds kLookEvery{1000};
  // The most a look counts of the time since the one before: when the program itself gets no CPU, its
  // looks come late, and what the process did meanwhile is not known.
  static constexpr std::chrono::milliseconds kLongestCounted{2 * kLookEvery};

  // Takes a look at `now`. True once the process has made no progress for kStillFor of counted time.
  // Progress is CPU time gained since the look before, or a process that wants CPU or waits in the
  // kernel (R, D): one the machine gives no time is not hung. A stopped process, one asleep without
  // using any CPU, one that has ended and no process at all make none.
  bool stalled(const ProcessLook& look, Clock::time_point now);

 private:
  std::optional<ProcessLook> last_;
  Clock::time_point last_at_;
  Clock::duration still_{};
};

}  // namespace orvale::shell
