// A child process of this program as the system sees it: its state and CPU time from /proc, and the
// one signal the shell sends it (SIGCONT). Held through a pidfd, so that neither a look nor a signal
// can reach another process that gets its number once it has ended. Display-free.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

#include "libs/utils/process_progress.h"

namespace orvale::shell {

// Looked at and judged (ProgressWatch) like every other process the program waits on.
using utils::ProcessLook;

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
