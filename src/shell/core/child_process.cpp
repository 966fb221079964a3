#include "shell/core/child_process.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace orvale::shell {
namespace {

// The whole of `text` as a decimal number.
template <typename Number>
bool number(std::string_view text, Number& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::string read_proc(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<ProcStat> stat_of(pid_t pid) { return parse_proc_stat(read_proc(pid, "stat")); }

// The base name of the program a process runs, from its first argument.
std::string program_of(pid_t pid) {
  std::string cmdline = read_proc(pid, "cmdline");
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  auto slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

bool is_live_child_named(pid_t pid, std::string_view name) {
  auto stat = stat_of(pid);
  return stat && stat->parent == ::getpid() && state_of(stat->state) != ProcessLook::State::kEnded &&
         program_of(pid) == name;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt,
  // utime, stime, ...
  std::string_view rest = text.substr(close + 1);
  std::vector<std::string_view> fields;
  while (fields.size() < 13) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  ProcStat stat;
  unsigned long long user = 0, system = 0;
  if (fields[0].size() != 1 || !number(fields[1], stat.parent) || !number(fields[11], user) ||
      !number(fields[12], system))
    return std::nullopt;
  stat.state = fields[0][0];
  stat.cpu_ticks = user + system;
  return stat;
}

ProcessLook::State state_of(char proc_state) {
  switch (proc_state) {
    case 'R':
    case 'D':
      return ProcessLook::State::kRunnable;
    case 'T':
    case 't':
      return ProcessLook::State::kStopped;
    case 'Z':
    case 'X':
    case 'x':
      return ProcessLook::State::kEnded;
    default:
      return ProcessLook::State::kSleeping;
  }
}

std::vector<pid_t> ChildProcess::children_named(std::string_view name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    if (number(entry->d_name, pid) && pid > 0 && is_live_child_named(pid, name)) found.push_back(pid);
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

bool ChildProcess::ended() const {
  // A pidfd turns readable once its process has ended.
  pollfd p{pidfd_, POLLIN, 0};
  return pidfd_ < 0 || ::poll(&p, 1, 0) > 0;
}

ProcessLook ChildProcess::look() const {
  const auto stat = stat_of(pid_);
  // Checked after the read: a process that had ended may have left its number to another one.
  if (!stat || ended()) return {ProcessLook::State::kEnded, 0};
  return {state_of(stat->state), stat->cpu_ticks};
}

void ChildProcess::resume() const {
  if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGCONT, nullptr, 0);
}

}  // namespace orvale::shell
