#include "libs/instance/instance_plugin.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "libs/log/log.h"

namespace orvale::instance {

std::string current_working_dir() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

ipc::Plugin make_single_instance_plugin(SingleInstanceSetup setup) {
  ipc::Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [setup = std::move(setup)](ipc::Host& host) {
    auto claim = try_become_primary(setup.identifier, {setup.argv, setup.cwd}, setup.options);
    if (!claim) {
      log::error("orvale::libs::instance", "Running without the single-instance lock: " + claim.error().display());
      return;
    }
    if (claim->handed_over()) {
      if (setup.exit_process) setup.exit_process(0);
      else std::exit(0);
      return;
    }
    host.state().manage(claim->primary);
    claim->primary->listen(setup.on_handover);
  };
  return plugin;
}

}  // namespace orvale::instance
