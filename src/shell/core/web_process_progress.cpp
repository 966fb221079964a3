/*
 * Adds up a process's still time over periodic looks, resetting it on any progress and counting at
 * most kLongestCounted of each gap between looks.
 */
#include "shell/core/web_process_progress.h"

#include <algorithm>

namespace orvale::shell {
namespace {

bool has_cpu_time(const ProcessLook& look) {
  return look.state != ProcessLook::State::kUnknown && look.state != ProcessLook::State::kEnded;
}

}  // namespace

bool ProgressWatch::stalled(const ProcessLook& look, Clock::time_point now) {
  if (last_) {
    // A kRunnable look counts as progress by itself; CPU ticks are compared only when neither look
    // is unknown or ended.
    const bool progress = look.state == ProcessLook::State::kRunnable ||
                          (has_cpu_time(look) && has_cpu_time(*last_) && look.cpu_ticks > last_->cpu_ticks);
    if (progress)
      still_ = {};
    else
      still_ += std::min<Clock::duration>(now - last_at_, kLongestCounted);
  }
  last_ = look;
  last_at_ = now;
  return still_ >= kStillFor;
}

}  // namespace orvale::shell
