// The `process` facility: restart (the page's Wayland-compatibility switch needs a fresh start).
#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <iterator>

#include "libs/instance/single_instance.h"
#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/window_state.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

// This process's own argument list, as it was started.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

ipc::Plugin make_process_plugin() {
  ipc::Plugin p;
  p.name = "process";
  // restart: the window's state is saved and the running-instance lock released first, so the new
  // process becomes the running instance instead of handing its arguments back to this one.
  p.commands["restart"] = [](ipc::CommandContext ctx) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
      ctx.respond(ipc::Reply::error("could not find the program's own path"));
      return;
    }
    exe[n] = '\0';
    std::vector<std::string> args = own_arguments();
    if (args.empty()) args.push_back(exe);
    // The file to run is this program's own; the new argv[0] is the name it was started with.
    std::vector<char*> argv{exe};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    save_window_states();
    instance::release_primary_instance();
    // The new run waits for this one to end before it starts (instance::kRestartedFromVariable).
    gchar** environment =
        g_environ_setenv(g_get_environ(), instance::kRestartedFromVariable, std::to_string(::getpid()).c_str(), TRUE);
    GError* error = nullptr;
    const bool started =
        g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error);
    g_strfreev(environment);
    if (!started) {
      std::string text = error ? error->message : "could not start the program again";
      g_clear_error(&error);
      ctx.respond(ipc::Reply::error(text));
      return;
    }
    ctx.respond(ipc::Reply::null());
    Shell::current().exit(0);
  };
  return p;
}

}  // namespace orvale::shell
