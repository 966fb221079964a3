// The library scan (`scan_library`) and the playlist export (`export_playlist`) commands.
#pragma once

#include <filesystem>

#include "libs/ipc/plugin.h"

namespace orvale::plugins::db {

// Adds `scan_library` and `export_playlist` to the database plugin's commands. A scan keeps the journal
// of its reads under way in `storage_dir`.
void add_library_commands(orvale::ipc::Plugin& plugin, const std::filesystem::path& storage_dir);

}  // namespace orvale::plugins::db
