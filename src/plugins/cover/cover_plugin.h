// The `cover` plugin: `get_cover` answers a track's cover as a data URL, a cover file's path or null.
#pragma once

#include <filesystem>

#include "libs/ipc/plugin.h"

namespace orvale::plugins::cover {

// The plugin "cover" with its one command, `get_cover` (argument `path`, text). Embedded pictures are
// read through a journal of tag reads in `journal_folder` (the storage folder; empty: not journaled).
ipc::Plugin make_cover_plugin(std::filesystem::path journal_folder = {});

}  // namespace orvale::plugins::cover
