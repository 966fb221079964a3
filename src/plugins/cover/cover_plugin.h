// The `cover` plugin: `get_cover` answers a track's cover as a data URL, a cover file's path or null.
#pragma once

#include "libs/ipc/plugin.h"

namespace orvale::plugins::cover {

// The plugin "cover" with its one command, `get_cover` (argument `path`, text).
ipc::Plugin make_cover_plugin();

}  // namespace orvale::plugins::cover
