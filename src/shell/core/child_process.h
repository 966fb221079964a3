// A child process of this program as the system sees it: its state and CPU time from /proc, and the
// one signal the shell sends it (SIGCONT). Held through a pidfd, so that neither a look nor a signal
// can reach another process that gets its number once it has ended. Display-free.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace orvale::shell {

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
  // User and system time of all its threads, in clock ticks.
  unsigned long long cpu_ticks = 0;
  bool operator==(const ProcessLook&) const = default;
};

// The fields of a /proc/<pid>/stat line the shell reads.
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

class ChildProcess {
 public:
  // This program's live children whose program (the base name of their first argument) is `name`.
  static std::vector<pid_t> children_named(std::string_view name);
  // Child `pid` of this program running program `name`, held; nothing when it is no such child (any
  // more).
  static std::optional<ChildProcess> hold(pid_t pid, std::string_view name);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool ended() const;
  ProcessLook look() const;
  // A stopped process runs on; one that runs is not disturbed.
  void resume() const;

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  pid_t pid_;
  int pidfd_;
};

}  // namespace orvale::shell
