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
