// A launch of its own for the single-instance tests: claims the instance named by its first two
// arguments and reports the outcome on standard output.
//   instance_probe RUNTIME_DIR IDENTIFIER MODE ARGS...
// MODE "claim": hands ARGS (after its own path) over, or becomes the running instance and exits.
// MODE "crash": becomes the running instance and dies without cleaning up.
// MODE "serve": becomes the running instance and takes handovers until its standard input ends. Its
//   main thread is the event loop: the listener thread hands each handover to it, and it prints
//   "received ARG" (the handover's last argument) for each it confirmed and "dropped ARG" for each whose
//   launch had given up. ARGS say how the loop treats a handover:
//   "busy MS": first keeps it busy (on the CPU) for MS ms, as a loaded event loop that reaches the work
//     late; "busy MS end": then ends without taking the work, printing "ended ARG", as a run that closes
//     while a launch waits on it;
//   "spin": spins on the CPU for ever instead, as a loop caught in an endless loop;
//   "hang": blocks for ever instead, while another thread of the process works on the CPU, as a loop
//     that waits for a lock held by a scan;
//   "refuse": refuses it, printing "refused ARG".
// ORVALE_PROBE_STILL_FOR_MS, when set, is how long a launch waits on a running instance that makes no
// progress; ORVALE_PROBE_CEILING_MS how long it waits on one at most.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/instance/single_instance.h"

namespace {

using orvale::instance::Handover;
using orvale::instance::WaitingLaunch;

struct Treatment {
  std::chrono::milliseconds busy{0};
  bool end = false;
  bool spin = false;
  bool hang = false;
  bool refuse = false;
};

Treatment treatment_of(int argc, char** argv) {
  Treatment t;
  if (argc >= 6 && std::strcmp(argv[4], "busy") == 0) {
    t.busy = std::chrono::milliseconds(std::atol(argv[5]));
    t.end = argc == 7 && std::strcmp(argv[6], "end") == 0;
  }
  if (argc == 5) {
    t.spin = std::strcmp(argv[4], "spin") == 0;
    t.hang = std::strcmp(argv[4], "hang") == 0;
    t.refuse = std::strcmp(argv[4], "refuse") == 0;
  }
  return t;
}

void say(const char* what, const Handover& handover) {
  std::printf("%s %s\n", what, handover.args.back().c_str());
  std::fflush(stdout);
}

void spin_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {}
}

[[noreturn]] void spin_for_ever() {
  std::atomic<unsigned long> turns{0};
  for (;;) turns.fetch_add(1, std::memory_order_relaxed);
}

// The main thread's treatment of one handover.
void take(const Treatment& t, const Handover& handover, WaitingLaunch& launch) {
  spin_for(t.busy);
  if (t.end) {
    say("ended", handover);
    ::_exit(0);
  }
  if (t.spin) spin_for_ever();
  if (t.hang) {
    std::thread(spin_for_ever).detach();
    for (;;) ::pause();
  }
  if (t.refuse) {
    say(launch.refuse() ? "refused" : "dropped", handover);
    return;
  }
  say(launch.confirm() ? "received" : "dropped", handover);
}

// Takes handovers on the main thread until standard input ends.
int serve(orvale::instance::PrimaryInstance& primary, const Treatment& t) {
  int wake[2];
  if (::pipe(wake) != 0) return 2;
  std::mutex mutex;
  std::deque<std::pair<Handover, WaitingLaunch>> queue;
  primary.listen([&](Handover handover, WaitingLaunch launch) {
    {
      std::lock_guard lock(mutex);
      queue.emplace_back(std::move(handover), std::move(launch));
    }
    [[maybe_unused]] auto n = ::write(wake[1], "w", 1);
  });
  std::printf("primary\n");
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    char byte;
    if (fds[1].revents) {
      [[maybe_unused]] auto n = ::read(wake[0], &byte, 1);
      std::unique_lock lock(mutex);
      while (!queue.empty()) {
        auto [handover, launch] = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        take(t, handover, launch);
        lock.lock();
      }
    }
    if (fds[0].revents && ::read(0, &byte, 1) <= 0) break;
  }
  primary.release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  orvale::instance::Options options;
  options.runtime_dir = argv[1];
  options.connect_timeout = std::chrono::milliseconds(2000);
  if (const char* still = std::getenv("ORVALE_PROBE_STILL_FOR_MS"))
    options.still_for = std::chrono::milliseconds(std::atol(still));
  if (const char* ceiling = std::getenv("ORVALE_PROBE_CEILING_MS"))
    options.ceiling = std::chrono::milliseconds(std::atol(ceiling));
  Handover self;
  self.args.push_back(argv[0]);
  for (int i = 4; i < argc; ++i) self.args.push_back(argv[i]);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 2;
  self.cwd = cwd;

  auto claim = orvale::instance::try_become_primary(argv[2], self, options);
  if (!claim) {
    std::printf("failed: %s\n", claim.error().display().c_str());
    return 1;
  }
  if (claim->not_handed_over) {
    std::printf("failed: %s\n", claim->not_handed_over->reason.c_str());
    return 1;
  }
  if (claim->handed_over()) {
    std::printf("handed over\n");
    return 0;
  }
  if (std::strcmp(argv[3], "serve") == 0) return serve(*claim->primary, treatment_of(argc, argv));
  std::printf("primary\n");
  std::fflush(stdout);
  if (std::strcmp(argv[3], "crash") == 0) kill(getpid(), SIGKILL);
  return 3;
}
