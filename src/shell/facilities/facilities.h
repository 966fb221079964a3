// The shell's facility plugins of the chain. Each lives in its own file as make_<name>_plugin(); a
// facility's commands run on the event-loop thread unless they post work themselves, and reach the
// window through Shell::current().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/plugin.h"

namespace orvale::shell {

// Starts the program `file` with `argv` (argv[0] first) and `environment` ("NAME=value"), without
// waiting for it; fails with the reason when it could not be started.
using StartProgram = std::function<Result<void>(const std::string& file, const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment)>;
Result<void> start_program(const std::string& file, const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment);

// What a restart starts again: the program file, by the path the program was started from
// (rules::this_program_path, worked out at start-up), with the argument list it was started with
// (argv[0] first).
struct ProgramStart {
  std::string file;
  std::vector<std::string> argv;
};

// `start` starts the new run of a restart.
ipc::Plugin make_process_plugin(ProgramStart program, StartProgram start = start_program);
// The log facility: outputs to standard output, the page ("log://log") and orvale.log in `storage_dir`.
ipc::Plugin make_log_plugin(std::string storage_dir);
ipc::Plugin make_clipboard_manager_plugin();
ipc::Plugin make_dialog_plugin();
ipc::Plugin make_fs_plugin();
ipc::Plugin make_opener_plugin();
ipc::Plugin make_os_plugin();
ipc::Plugin make_prevent_default_plugin();
ipc::Plugin make_notification_plugin();
ipc::Plugin make_shell_plugin();
ipc::Plugin make_window_state_plugin();

// Core facilities of the shell, registered by add_core_plugins.
ipc::Plugin make_window_plugin();
ipc::Plugin make_menu_plugin();
ipc::Plugin make_resources_plugin();
ipc::Plugin make_path_plugin();

}  // namespace orvale::shell
