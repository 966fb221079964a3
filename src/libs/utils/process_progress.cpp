/*
 * Reads a /proc stat line for a process or for its main thread, parses its state and CPU ticks,
 * and turns them into a ProcessLook that is checked against a pidfd. ProgressWatch adds up the
 * time without progress across successive looks, capping each gap. BoundedWait puts a fixed
 * ceiling on top of that, and its verdict latches once it leaves kWaiting. Each look goes to judge
 * with its time; the time-only judge covers the spans between looks.
 */
#include "libs/utils/process_progress.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvale::utils {
namespace {

// Unknown and ended looks hold 0 ticks, so comparing ticks with them would fake or hide progress.
bool has_cpu_time(const ProcessLook& look) {
  return look.state != ProcessLook::State::kUnknown && look.state != ProcessLook::State::kEnded;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const auto open = text.find('(');
  // rfind finds the last ")", because the name may hold ")" itself: "1 (a) b) S ..." closes at the
  // second one.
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
  // A state longer than one character, or a number with other bytes in it, rejects the whole line.
  if (fields[0].size() != 1 || !whole_number(fields[1], stat.parent) || !whole_number(fields[11], user) ||
      !whole_number(fields[12], system))
    return std::nullopt;
  stat.state = fields[0][0];
  stat.cpu_ticks = user + system;
  return stat;
}

// Any letter not listed, such as S or I, counts as sleeping.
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

std::string read_proc_file(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  // A file that does not open gives an empty string, which parse_proc_stat rejects for its missing
  // "(".
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<ProcStat> read_proc_stat(pid_t pid) { return parse_proc_stat(read_proc_file(pid, "stat")); }

bool pidfd_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  // A zero timeout means poll never blocks; a poll error (-1) counts as not ended.
  return pidfd < 0 || ::poll(&p, 1, 0) > 0;
}

namespace {

ProcessLook look_at(pid_t pid, int pidfd, const char* what) {
  const auto stat = parse_proc_stat(read_proc_file(pid, what));
  // Checked after the read: a process that had ended may have left its number to another one.
  if (!stat || pidfd_ended(pidfd)) return {ProcessLook::State::kEnded, 0};
  return {state_of(stat->state), stat->cpu_ticks};
}

}  // namespace

ProcessLook look_at(pid_t pid, int pidfd) { return look_at(pid, pidfd, "stat"); }

ProcessLook look_at_main_thread(pid_t pid, int pidfd) {
  // The main thread's id is the process's.
  const std::string what = "task/" + std::to_string(pid) + "/stat";
  return look_at(pid, pidfd, what.c_str());
}

bool ProgressWatch::stalled(const ProcessLook& look, Clock::time_point now) {
  // The first look only sets a baseline; still time counts from the second look on.
  if (last_) {
    // A runnable look is progress even with no CPU time gained; any other look needs CPU time on
    // both looks and more ticks now.
    const bool progress = look.state == ProcessLook::State::kRunnable ||
                          (has_cpu_time(look) && has_cpu_time(*last_) && look.cpu_ticks > last_->cpu_ticks);
    if (progress)
      still_ = {};
    else
      still_ += std::min<Clock::duration>(now - last_at_, kLongestCounted);
  }
  last_ = look;
  last_at_ = now;
  return still_ >= still_for_;
}

BoundedWait::Verdict BoundedWait::judge(const ProcessLook& look, Clock::time_point now) {
  // The watch is fed only while waiting, so a latched verdict stops the counting; when one look is
  // both still and past the ceiling, kStill wins.
  if (verdict_ == Verdict::kWaiting && watch_.stalled(look, now)) verdict_ = Verdict::kStill;
  return judge(now);
}

BoundedWait::Verdict BoundedWait::judge(Clock::time_point now) {
  // A `now` equal to the ceiling already counts as reached.
  if (verdict_ == Verdict::kWaiting && now >= ceiling_) verdict_ = Verdict::kCeiling;
  return verdict_;
}

}  // namespace orvale::utils
