// What the system says of a child process, read from /proc, and the one signal the shell sends it.
#include "shell/core/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace orvale::shell {
namespace {

TEST(ChildProcess, ReadsTheStateTheParentAndTheCpuTimeOfAStatLine) {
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

TEST(ChildProcess, TakesRAndDAsWantingToRunAndTAndTAsStopped) {
  using S = ProcessLook::State;
  struct Case {
    char letter;
    S state;
  } cases[] = {{'R', S::kRunnable}, {'D', S::kRunnable}, {'S', S::kSleeping}, {'I', S::kSleeping},
               {'T', S::kStopped},  {'t', S::kStopped},  {'Z', S::kEnded},    {'X', S::kEnded}};
  for (const auto& c : cases) EXPECT_EQ(state_of(c.letter), c.state) << c.letter;
}

// Polls `done` for up to 30 seconds: the kernel changes a process's state a little after the signal.
bool within_a_while(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

pid_t start_sleep() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "/bin/sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool runs_sleep(pid_t pid) {
  auto named = ChildProcess::children_named("sleep");
  return std::find(named.begin(), named.end(), pid) != named.end();
}

TEST(ChildProcess, FollowsAChildStoppedResumedAndKilled) {
  const pid_t pid = start_sleep();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(within_a_while([&] { return runs_sleep(pid); }));
  EXPECT_FALSE(ChildProcess::hold(pid, "other"));
  EXPECT_FALSE(ChildProcess::hold(::getpid(), "shell_test")) << "not a child";
  auto child = ChildProcess::hold(pid, "sleep");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->pid(), pid);
  EXPECT_TRUE(within_a_while([&] { return child->look().state == ProcessLook::State::kSleeping; }));

  ::kill(pid, SIGSTOP);
  EXPECT_TRUE(within_a_while([&] { return child->look().state == ProcessLook::State::kStopped; }));
  child->resume();
  EXPECT_TRUE(within_a_while([&] { return child->look().state == ProcessLook::State::kSleeping; }));

  ::kill(pid, SIGKILL);
  EXPECT_TRUE(within_a_while([&] { return child->ended(); }));
  EXPECT_EQ(child->look(), (ProcessLook{ProcessLook::State::kEnded, 0}));
  EXPECT_FALSE(runs_sleep(pid)) << "an ended child is not listed";
  EXPECT_FALSE(ChildProcess::hold(pid, "sleep"));
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // Held through its pidfd: nothing reaches the number any more, whoever has it now.
  child->resume();
  EXPECT_EQ(child->look().state, ProcessLook::State::kEnded);
}

}  // namespace
}  // namespace orvale::shell
