#include "libs/instance/instance_plugin.h"

#include <unistd.h>

#include <cstdio>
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
    auto exit_process = [&](int code) {
      if (setup.exit_process)
        setup.exit_process(code);
      else
        std::exit(code);
    };
    if (!claim) {
      // A second instance would share the database and the settings with the running one: refuse.
      const std::string text =
          "Could not hand over to the running instance, not starting a second one: " + claim.error().display();
      log::error("orvale::libs::instance", text);
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
      exit_process(1);
      return;
    }
    if (claim->handed_over()) {
      exit_process(0);
      return;
    }
    host.state().manage(claim->primary);
    claim->primary->listen(setup.on_handover);
  };
  return plugin;
}

}  // namespace orvale::instance
