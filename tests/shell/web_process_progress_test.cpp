// When a web process whose page has not come back is taken as stopped or hung, from what the system says
// of it at each look.
#include "shell/core/web_process_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvale::shell {
namespace {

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
  };
  const auto start = ProgressWatch::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    ProgressWatch watch;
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
}  // namespace orvale::shell
