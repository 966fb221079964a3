// The shell's facility plugins of the chain. Each lives in its own file as make_<name>_plugin(); a
// facility's commands run on the event-loop thread unless they post work themselves, and reach the
// window through Shell::current().
#pragma once

#include <string>

#include "libs/ipc/plugin.h"

namespace orvale::shell {

ipc::Plugin make_process_plugin();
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
