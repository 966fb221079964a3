// The last stage of a scan: new .m3u files of the scanned folders become playlists, once each.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "libs/database/db.h"
#include "libs/error/app_error.h"

namespace orvale::library {

struct PlaylistImportCounts {
  std::uint64_t playlist_count = 0;     // playlists created
  std::uint64_t playlist_failures = 0;  // playlist files that could not be opened
};

// Imports every playlist file found (in walk order: the scan walks once for both audio and playlist
// files) whose path is not yet stored as a playlist's import_path. A file reached twice in one walk (a
// folder listed twice, nested folders, a link alias) is imported once. Runs on the scan's database
// handle; a store failure ends the stage with that error (playlists stored before it stay).
Result<PlaylistImportCounts> import_playlist_files(database::DB& db, std::span<const std::string> files);

}  // namespace orvale::library
