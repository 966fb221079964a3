// Whether another process still works: judged from what the system says of it (its state and CPU time),
// not from the wall clock alone, so that a process a busy machine makes slow is waited for while one that
// stopped or hangs is given up on. Used for the web process whose page has not come back (the whole
// process: its page's work is spread over its threads), and for the running instance a later launch hands
// over to (its main thread alone, which must take the handover, and with a ceiling). Display-free.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::utils {

// One look at a process.
struct ProcessLook {
  enum class State {
    kUnknown,   // no process to look at
    kRunnable,  // running, waiting for a CPU, or in an uninterruptible wait (R, D)
    kSleeping,  // waiting for something to happen (S and the rest)
    kStopped,   // stopped by a signal or a tracer (T, t)
    kEnded,     // ended, reaped or not (Z, X)
  };
  State state = State::kUnknown;
  // User and system time of all its threads (of the one thread, for a thread's look), in clock ticks.
  unsigned long long cpu_ticks = 0;
  bool operator==(const ProcessLook&) const = default;
};

// The whole of `text` as a decimal number.
template <typename Number>
bool whole_number(std::string_view text, Number& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The whole of /proc/<pid>/<what>; empty when it cannot be read.
std::string read_proc_file(pid_t pid, const char* what);

// The fields of a /proc/<pid>/stat line read here.
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  unsigned long long cpu_ticks = 0;  // utime + stime
  bool operator==(const ProcStat&) const = default;
};
// Nothing when the text is not such a line. The command name in parentheses may hold anything,
// spaces and parentheses too.
std::optional<ProcStat> parse_proc_stat(std::string_view text);
ProcessLook::State state_of(char proc_state);
// What /proc says of process `pid` now; nothing when there is no such process.
std::optional<ProcStat> read_proc_stat(pid_t pid);

// Whether the process a pidfd holds has ended (it turns readable then); true for no pidfd.
bool pidfd_ended(int pidfd);
// A look at process `pid`, held through `pidfd` so that a process that gets its number once it has
// ended is never looked at in its place (no pidfd: ended).
ProcessLook look_at(pid_t pid, int pidfd);
// The same look at the main thread of process `pid` alone (/proc/<pid>/task/<pid>/stat): its own state
// and CPU time, whatever the process's other threads do. A program's event loop runs there: while it
// spins or hangs, a worker's CPU time is no progress of the loop. A main thread that has ended is ended.
ProcessLook look_at_main_thread(pid_t pid, int pidfd);

class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A process that makes no progress for this long is taken as stopped or hung.
  static constexpr std::chrono::seconds kStillFor{15};
  // How often to look.
  static constexpr std::chrono::milliseconds kLookEvery{1000};
  // The most a look counts of the time since the one before: when this program itself gets no CPU, its
  // looks come late, and what the process did meanwhile is not known.
  static constexpr std::chrono::milliseconds kLongestCounted{2 * kLookEvery};

  ProgressWatch() = default;
  explicit ProgressWatch(Clock::duration still_for) : still_for_(still_for) {}

  // Takes a look at `now`. True once the process has made no progress for `still_for` of counted time.
  // Progress is CPU time gained since the look before, or a process that wants CPU or waits in the
  // kernel (R, D): one the machine gives no time is not hung. A stopped process, one asleep without
  // using any CPU, one that has ended and no process at all make none.
  bool stalled(const ProcessLook& look, Clock::time_point now);

 private:
  Clock::duration still_for_ = kStillFor;
  std::optional<ProcessLook> last_;
  Clock::time_point last_at_;
  Clock::duration still_{};
};

// A wait for another process to do something: it goes on while the process makes progress
// (ProgressWatch), and ends once it has made none for `still_for`, or in any case at the ceiling,
// whatever the looks say: a process that works but never does what is waited for (an event loop that
// spins, or hangs while the process's other threads work) is not waited for for ever.
class BoundedWait {
 public:
  using Clock = ProgressWatch::Clock;
  enum class Verdict {
    kWaiting,  // the wait goes on
    kStill,    // no progress for `still_for`
    kCeiling,  // the ceiling was reached
  };

  BoundedWait(Clock::duration still_for, Clock::time_point ceiling) : watch_(still_for), ceiling_(ceiling) {}

  // Takes a look at `now`. Once a verdict other than kWaiting is given, it stays.
  Verdict judge(const ProcessLook& look, Clock::time_point now);
  // Between looks: kCeiling from the ceiling on.
  Verdict judge(Clock::time_point now);
  Verdict verdict() const { return verdict_; }
  Clock::time_point ceiling() const { return ceiling_; }

 private:
  ProgressWatch watch_;
  Clock::time_point ceiling_;
  Verdict verdict_ = Verdict::kWaiting;
};

}  // namespace orvale::utils
