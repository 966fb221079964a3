// The library scan (`scan_library`) and the playlist export (`export_playlist`) commands.
#pragma once

#include "libs/ipc/plugin.h"

namespace orvale::plugins::db {

// Adds `scan_library` and `export_playlist` to the database plugin's commands.
void add_library_commands(orvale::ipc::Plugin& plugin);

}  // namespace orvale::plugins::db
