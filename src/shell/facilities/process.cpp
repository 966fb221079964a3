// The `process` facility: restart (the page's Wayland-compatibility switch needs a fresh start).
#include <glib.h>
#include <unistd.h>

#include <string>

#include "libs/instance/single_instance.h"
#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/window_state.h"
#include "shell/shell.h"

namespace orvale::shell {

Result<void> start_program(const std::string& file, const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  std::vector<char*> c_argv{const_cast<char*>(file.c_str())};
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  std::vector<char*> c_env;
  for (const auto& e : environment) c_env.push_back(const_cast<char*>(e.c_str()));
  c_env.push_back(nullptr);
  GError* error = nullptr;
  // g_spawn_async reports a failed exec too: true means the new program runs.
  if (g_spawn_async(nullptr, c_argv.data(), c_env.data(), G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr,
                    &error))
    return {};
  std::string text = error ? error->message : "could not start the program again";
  g_clear_error(&error);
  return AppError::host(text);
}

ipc::Plugin make_process_plugin(ProgramStart program, StartProgram start) {
  ipc::Plugin p;
  p.name = "process";
  // restart: the window's state is saved and the new run started; only once it runs is the
  // running-instance lock released, so the new run becomes the running instance instead of handing
  // its arguments back to this one. A new run that cannot start leaves this one the instance, lock
  // and all: a later launch hands over to it instead of becoming a second instance.
  p.commands["restart"] = [program = std::move(program), start = std::move(start)](ipc::CommandContext ctx) {
    if (program.file.empty()) {
      ctx.respond(ipc::Reply::error("could not find the program's own path"));
      return;
    }
    std::vector<std::string> args = program.argv;
    if (args.empty()) args.push_back(program.file);
    save_window_states();
    // The new run waits for this one to end before it starts (instance::kRestartedFromVariable).
    gchar** env =
        g_environ_setenv(g_get_environ(), instance::kRestartedFromVariable, std::to_string(::getpid()).c_str(), TRUE);
    std::vector<std::string> environment;
    for (gchar** e = env; *e; ++e) environment.emplace_back(*e);
    g_strfreev(env);
    // The file to run is the one the program was started from (an upgrade may have replaced it since);
    // the new argv[0] is the name it was started with.
    if (auto started = start(program.file, args, environment); !started) {
      ctx.respond(ipc::Reply::error(started.error().display()));
      return;
    }
    instance::release_primary_instance();
    ctx.respond(ipc::Reply::null());
    Shell::current().exit(0);
  };
  return p;
}

}  // namespace orvale::shell
