// A launch of its own for the single-instance tests: claims the instance named by its first two
// arguments and reports the outcome on standard output.
//   instance_probe RUNTIME_DIR IDENTIFIER MODE ARGS...
// MODE "claim": hands ARGS (after its own path) over, or becomes the running instance and exits.
// MODE "crash": becomes the running instance and dies without cleaning up.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/instance/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  orvale::instance::Options options;
  options.runtime_dir = argv[1];
  options.connect_timeout = std::chrono::milliseconds(2000);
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
  std::printf("primary\n");
  std::fflush(stdout);
  if (std::strcmp(argv[3], "crash") == 0) kill(getpid(), SIGKILL);
  return 3;
}
