/*
 * Finds this program's children by scanning /proc, and holds each one through a pidfd; liveness
 * checks, looks and SIGCONT all go through that descriptor. A single ChildProcess owns the
 * descriptor: it can be moved but not copied, and it is closed on destruction.
 */
#include "shell/core/child_process.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace orvale::shell {
namespace {

// The base name of the program a process runs, from its first argument.
std::string program_of(pid_t pid) {
  // cmdline holds the arguments separated by NUL bytes: "/usr/bin/tool\0-x" gives the first
  // argument "/usr/bin/tool" and the name "tool".
  std::string cmdline = utils::read_proc_file(pid, "cmdline");
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  auto slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

// A process counts only when this program is its parent, it has not ended and its program name
// matches.
bool is_live_child_named(pid_t pid, std::string_view name) {
  auto stat = utils::read_proc_stat(pid);
  return stat && stat->parent == ::getpid() && utils::state_of(stat->state) != ProcessLook::State::kEnded &&
         program_of(pid) == name;
}

}  // namespace

std::vector<pid_t> ChildProcess::children_named(std::string_view name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    // Only wholly numeric /proc entries above zero are taken as process ids; all other entries are
    // skipped.
    if (utils::whole_number(entry->d_name, pid) && pid > 0 && is_live_child_named(pid, name)) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

std::optional<ChildProcess> ChildProcess::hold(pid_t pid, std::string_view name) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return std::nullopt;
  ChildProcess held(pid, pidfd);
  // Checked once held: the number may have gone to another process before the pidfd was taken.
  if (held.ended() || !is_live_child_named(pid, name)) return std::nullopt;
  return held;
}

// The source is left holding -1, so its destructor closes nothing and its resume does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), pidfd_(std::exchange(other.pidfd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = other.pid_;
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::ended() const { return utils::pidfd_ended(pidfd_); }

ProcessLook ChildProcess::look() const { return utils::look_at(pid_, pidfd_); }

void ChildProcess::resume() const {
  if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGCONT, nullptr, 0);
}

}  // namespace orvale::shell
