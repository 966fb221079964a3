// What the system says of a process, and when a process is taken as stopped or hung from it at each look.
#include "libs/utils/process_progress.h"

#include <gtest/gtest.h>

#include <optional>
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

}  // namespace
}  // namespace orvale::utils
