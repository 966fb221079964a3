// A launch of its own for the single-instance tests: claims the instance named by its first two
// arguments and reports the outcome on standard output.
//   instance_probe RUNTIME_DIR IDENTIFIER MODE ARGS...
// MODE "claim": hands ARGS (after its own path) over, or becomes the running instance and exits.
// MODE "crash": becomes the running instance and dies without cleaning up.
// MODE "serve": becomes the running instance and takes handovers until its standard input ends, printing
//   "received ARG" (the handover's last argument) for each it confirmed and "dropped ARG" for each whose
//   launch had given up; with ARGS "busy MS" each handover first keeps it busy (on the CPU) for MS ms, as
//   a loaded event loop that reaches the work late; with ARGS "busy MS end" it then ends without taking
//   the work, printing "ended ARG", as a run that closes while a launch waits on it.
// ORVALE_PROBE_STILL_FOR_MS, when set, is how long a launch waits on a running instance that makes no
// progress.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/instance/single_instance.h"

namespace {

// Takes handovers until standard input ends.
int serve(orvale::instance::PrimaryInstance& primary, std::chrono::milliseconds busy, bool end) {
  primary.listen([busy, end](orvale::instance::Handover handover, orvale::instance::WaitingLaunch launch) {
    const auto until = std::chrono::steady_clock::now() + busy;
    while (std::chrono::steady_clock::now() < until) {}
    if (end) {
      std::printf("ended %s\n", handover.args.back().c_str());
      std::fflush(stdout);
      ::_exit(0);
    }
    const bool taken = launch.confirm();
    std::printf("%s %s\n", taken ? "received" : "dropped", handover.args.back().c_str());
    std::fflush(stdout);
  });
  char byte;
  while (::read(0, &byte, 1) > 0) {}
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
  orvale::instance::Handover self;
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
  if (claim->handed_over()) {
    std::printf("handed over\n");
    return 0;
  }
  if (std::strcmp(argv[3], "serve") == 0) {
    std::chrono::milliseconds busy{0};
    if (argc >= 6 && std::strcmp(argv[4], "busy") == 0) busy = std::chrono::milliseconds(std::atol(argv[5]));
    const bool end = argc == 7 && std::strcmp(argv[6], "end") == 0;
    std::printf("primary\n");
    std::fflush(stdout);
    return serve(*claim->primary, busy, end);
  }
  std::printf("primary\n");
  std::fflush(stdout);
  if (std::strcmp(argv[3], "crash") == 0) kill(getpid(), SIGKILL);
  return 3;
}
