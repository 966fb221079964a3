// The `app-menu` plugin: the main window's native menu bar (built when the window is created, hidden at
// once) with its accelerators and events, and the commands `show`, `hide` and `show_window`.
#pragma once

#include "libs/ipc/plugin.h"

namespace orvale::plugins::app_menu {

ipc::Plugin make_app_menu_plugin();

}  // namespace orvale::plugins::app_menu
