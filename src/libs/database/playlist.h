// A playlist of the library: its record, its JSON text for the page and its row of table `playlists`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/database/sqlite.h"
#include "libs/error/app_error.h"

namespace orvale {

struct Playlist {
  std::string id;                          // random UUID (version 4), lower-case hyphenated
  std::string name;                        // any text, empty included; not unique
  std::vector<std::string> tracks;         // track ids in play order; may repeat or name no track
  std::optional<std::string> import_path;  // the .m3u file it was imported from

  bool operator==(const Playlist&) const = default;
};

// {"id":…,"name":…,"tracks":[…],"import_path":… or null}, compact.
void serialize_playlist(std::string& out, const Playlist& playlist);
std::string playlist_to_json_text(const Playlist& playlist);
std::string playlists_to_json_text(std::span<const Playlist> playlists);

// A Playlist from the current row of a "SELECT * FROM playlists …" statement; columns by name.
Result<Playlist> playlist_from_row(const database::Statement& statement);

// A new random UUID (version 4) as lower-case hyphenated text, from the system's cryptographic source.
std::string new_playlist_id();

}  // namespace orvale
