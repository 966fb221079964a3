// What the system says of a process, and when a process is taken as stopped or hung from it at each look.
#include "libs/utils/process_progress.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace orvale::utils {
namespace {

TEST(ProcStat, ReadsTheStateTheParentAndTheCpuTimeOfAStatLine) {
  struct Case {
    const char* name;
    const char* line;
    std::optional<ProcStat> expected;
  } cases[] = {
      {"a web process", "4242 (WebKitWebProces) S 4200 4200 4100 34816 4200 4194304 9000 0 12 0 310 42 0 0 20 0 24 0",
       ProcStat{'S', 4200, 352}},
      {"stopped", "7 (sleep) T 1 7 7 0 -1 4194304 80 0 0 0 0 0 0 0 20 0 1 0\n", ProcStat{'T', 1, 0}},
      {"a name with spaces and parentheses", "9 (a) (b c)) R 8 9 9 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0",
       ProcStat{'R', 8, 11}},
      {"cut short before stime", "9 (x) R 8 9 9 0 -1 0 0 0 0 0 5", std::nullopt},
      {"no name", "9 R 8 9 9 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0", std::nullopt},
      {"a word for the CPU time", "9 (x) R 8 9 9 0 -1 0 0 0 0 0 five 6 0 0 20 0 1 0", std::nullopt},
      {"a state of two letters", "9 (x) RS 8 9 9 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proc_stat(c.line), c.expected) << c.name;
}

TEST(ProcStat, TakesRAndDAsWantingToRunAndTAndTAsStopped) {
  using S = ProcessLook::State;
  struct Case {
    char letter;
    S state;
  } cases[] = {{'R', S::kRunnable}, {'D', S::kRunnable}, {'S', S::kSleeping}, {'I', S::kSleeping},
               {'T', S::kStopped},  {'t', S::kStopped},  {'Z', S::kEnded},    {'X', S::kEnded}};
  for (const auto& c : cases) EXPECT_EQ(state_of(c.letter), c.state) << c.letter;
}

// Looks every `every` seconds from `from` until before `to`, each finding the process in `state` (as
// /proc shows it; '-' for no process) with `gain` more clock ticks of CPU time than the look before.
struct Stretch {
  int from, to, every;
  char state;
  unsigned long long gain;
};

TEST(ProgressWatch, AProcessThatMakesNoProgressIsStalledAfterFifteenSecondsOfLooking) {
  struct Case {
    const char* name;
    std::vector<Stretch> looks;
    int stalled_at;  // the second of the first look that finds it stalled; -1: never
    int still_for = 15;
  } cases[] = {
      {"working: CPU time at every look", {{0, 600, 1, 'S', 3}}, -1},
      {"working at full speed", {{0, 600, 1, 'R', 100}}, -1},
      {"runnable but given no CPU by a busy machine", {{0, 600, 1, 'R', 0}}, -1},
      {"waiting in the kernel", {{0, 600, 1, 'D', 0}}, -1},
      {"stopped from the start", {{0, 600, 1, 'T', 0}}, 15},
      {"stopped by a tracer", {{0, 600, 1, 't', 0}}, 15},
      {"asleep without any CPU time: hung", {{0, 600, 1, 'S', 0}}, 15},
      {"ended without WebKit telling", {{0, 600, 1, 'Z', 0}}, 15},
      {"no process found", {{0, 600, 1, '-', 0}}, 15},
      {"slow for a minute, then stopped", {{0, 60, 1, 'S', 1}, {60, 600, 1, 'T', 0}}, 74},
      {"stopped, resumed for a moment, stopped again",
       {{0, 10, 1, 'T', 0}, {10, 12, 1, 'S', 1}, {12, 600, 1, 'T', 0}},
       26},
      {"found late, then working", {{0, 5, 1, '-', 0}, {5, 600, 1, 'S', 2}}, -1},
      {"stopped, its CPU time still rising from before",
       {{0, 3, 1, 'S', 5}, {3, 4, 1, 'T', 5}, {4, 600, 1, 'T', 0}},
       18},
      // The program itself starved: its looks come late, and only a part of each gap counts.
      {"stopped, looked at every ten seconds", {{0, 600, 10, 'T', 0}}, 80},
      {"stopped, then no look for a minute", {{0, 6, 1, 'T', 0}, {66, 600, 1, 'T', 0}}, 74},
      {"starved, then no look for a minute, then working", {{0, 6, 1, 'R', 0}, {66, 600, 1, 'S', 1}}, -1},
      // A window of its own.
      {"stopped, given three seconds", {{0, 600, 1, 'T', 0}}, 3, 3},
      {"stopped for a while, given thirty seconds", {{0, 20, 1, 'T', 0}, {20, 600, 1, 'S', 1}}, -1, 30},
  };
  const auto start = ProgressWatch::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    ProgressWatch watch(std::chrono::seconds(c.still_for));
    unsigned long long cpu = 1000;
    int stalled_at = -1;
    for (const auto& s : c.looks) {
      for (int second = s.from; second < s.to && stalled_at < 0; second += s.every) {
        cpu += s.gain;
        const ProcessLook look = s.state == '-' ? ProcessLook{} : ProcessLook{state_of(s.state), cpu};
        if (watch.stalled(look, start + std::chrono::seconds(second))) stalled_at = second;
      }
    }
    EXPECT_EQ(stalled_at, c.stalled_at) << c.name;
  }
}

TEST(BoundedWait, EndsAfterTheStillWindowOrAtTheCeilingWhateverTheLooksSay) {
  using V = BoundedWait::Verdict;
  struct Case {
    const char* name;
    std::vector<Stretch> looks;  // between looks the wait is judged every second without one
    int ceiling;
    V verdict;     // the first verdict other than kWaiting, or kWaiting
    int given_at;  // the second it was given; -1: never
  } cases[] = {
      {"spinning at full speed", {{0, 600, 1, 'R', 100}}, 60, V::kCeiling, 60},
      {"asleep but working", {{0, 600, 1, 'S', 3}}, 60, V::kCeiling, 60},
      {"runnable but given no CPU", {{0, 600, 1, 'R', 0}}, 60, V::kCeiling, 60},
      {"answered before the ceiling", {{0, 59, 1, 'R', 5}}, 60, V::kWaiting, -1},
      {"stopped", {{0, 600, 1, 'T', 0}}, 60, V::kStill, 15},
      {"asleep without CPU time", {{0, 600, 1, 'S', 0}}, 60, V::kStill, 15},
      {"working, then stopped too late for the window",
       {{0, 50, 1, 'R', 5}, {50, 600, 1, 'T', 0}},
       60,
       V::kCeiling,
       60},
      {"stopped, with a ceiling inside the window", {{0, 600, 1, 'T', 0}}, 10, V::kCeiling, 10},
      {"stopped, then working again: still once is still",
       {{0, 20, 1, 'T', 0}, {20, 600, 1, 'R', 5}},
       60,
       V::kStill,
       15},
      // The program starved: no look reaches the ceiling, which is reached all the same.
      {"working, looked at every forty seconds", {{0, 600, 40, 'R', 50}}, 60, V::kCeiling, 60},
      {"no look at all", {}, 60, V::kCeiling, 60},
  };
  const auto start = BoundedWait::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    BoundedWait wait(std::chrono::seconds(15), start + std::chrono::seconds(c.ceiling));
    unsigned long long cpu = 1000;
    V verdict = V::kWaiting;
    int given_at = -1;
    for (int second = 0; second < 600 && given_at < 0; ++second) {
      const auto now = start + std::chrono::seconds(second);
      const Stretch* s = nullptr;
      for (const auto& stretch : c.looks)
        if (second >= stretch.from && second < stretch.to && (second - stretch.from) % stretch.every == 0) s = &stretch;
      if (s) {
        cpu += s->gain;
        verdict = wait.judge(s->state == '-' ? ProcessLook{} : ProcessLook{state_of(s->state), cpu}, now);
      } else if (c.looks.empty() || second < c.looks.back().to) {
        verdict = wait.judge(now);
      } else {
        break;  // the looks have ended: the wait ended with what was waited for
      }
      if (verdict != V::kWaiting) given_at = second;
    }
    EXPECT_EQ(verdict, c.verdict) << c.name;
    EXPECT_EQ(given_at, c.given_at) << c.name;
    // A verdict given stays, whatever comes later.
    if (given_at >= 0) {
      const ProcessLook working{ProcessLook::State::kRunnable, cpu + 100};
      EXPECT_EQ(wait.judge(working, start + std::chrono::hours(2)), c.verdict) << c.name;
    }
  }
}

[[noreturn]] void spin_for_ever() {
  std::atomic<unsigned long> turns{0};
  for (;;) turns.fetch_add(1, std::memory_order_relaxed);
}

// A child of this test, held through a pidfd, that starts a worker spinning on the CPU (when
// `with_worker`), then spins on its main thread too (`main_spins`) or blocks there; killed and reaped at
// the end.
class Child {
 public:
  Child(bool with_worker, bool main_spins) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (with_worker) std::thread(spin_for_ever).detach();
      [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
      if (main_spins) spin_for_ever();
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    [[maybe_unused]] auto n = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

// Waits (a minute at most) until `done` holds, looking every 10 ms.
bool eventually(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The look at a process sums the CPU time of all its threads; the look at its main thread counts that
// thread's alone: a main thread blocked while a worker spins gains none, and shows asleep.
TEST(ProcessLook, TheMainThreadsLookCountsItsOwnCpuTimeOnly) {
  using S = ProcessLook::State;
  struct Case {
    const char* name;
    bool with_worker, main_spins;
    bool main_thread_gains;
  } cases[] = {
      {"main thread blocked, a worker spinning", true, false, false},
      {"main thread spinning", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.with_worker, c.main_spins);
    ASSERT_GT(child.pid(), 0);
    ASSERT_GE(child.pidfd(), 0);
    auto main_thread = [&] { return look_at_main_thread(child.pid(), child.pidfd()); };
    auto whole = [&] { return look_at(child.pid(), child.pidfd()); };
    if (!c.main_spins) {
      ASSERT_TRUE(eventually([&] { return main_thread().state == S::kSleeping; }));
    }
    const ProcessLook thread_before = main_thread(), whole_before = whole();
    // The process gains a tenth of a second of CPU time or more (a tick is at most a hundredth).
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ASSERT_TRUE(eventually([&] { return whole().cpu_ticks >= whole_before.cpu_ticks + ticks / 10 + 1; }));
    const ProcessLook thread_after = main_thread();
    EXPECT_EQ(thread_after.cpu_ticks > thread_before.cpu_ticks, c.main_thread_gains)
        << thread_before.cpu_ticks << " then " << thread_after.cpu_ticks;
    if (!c.main_spins) {
      EXPECT_EQ(thread_after.state, S::kSleeping);
    }
    EXPECT_EQ(whole().state == S::kSleeping, !c.main_spins) << "the process's state is its main thread's";
  }
  // Ended: no process to look at.
  int pidfd = -1;
  pid_t pid = 0;
  {
    Child child(false, false);
    pid = child.pid();
    pidfd = ::dup(child.pidfd());
  }
  EXPECT_EQ(look_at_main_thread(pid, pidfd).state, ProcessLook::State::kEnded);
  ::close(pidfd);
}

}  // namespace
}  // namespace orvale::utils
