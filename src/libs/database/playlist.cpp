/*
 * Turns Playlist records into compact JSON text and builds them back from rows of the playlists
 * table. Serialization appends to one output string, writing the fields in a fixed order and
 * import_path as null when it is absent; the list form joins objects with commas inside brackets.
 * Reading takes columns by name, with tracks stored as JSON array text, and every column is read
 * and checked before any value is moved into the result. New ids come from libuuid's random
 * generator.
 */
#include "libs/database/playlist.h"

#include <uuid/uuid.h>

#include "libs/track/track.h"

namespace orvale {

void serialize_playlist(std::string& out, const Playlist& playlist) {
  out += '{';
  serialize_string_field(out, "id", playlist.id);
  serialize_string_field(out, "name", playlist.name);
  serialize_string_list_field(out, "tracks", playlist.tracks);
  out += ",\"import_path\":";
  if (playlist.import_path) {
    serialize_string(out, *playlist.import_path);
  } else {
    out += "null";
  }
  out += '}';
}

std::string playlist_to_json_text(const Playlist& playlist) {
  std::string out;
  serialize_playlist(out, playlist);
  return out;
}

// An empty span yields "[]".
std::string playlists_to_json_text(std::span<const Playlist> playlists) {
  std::string out = "[";
  for (std::size_t i = 0; i < playlists.size(); ++i) {
    if (i) out += ',';
    serialize_playlist(out, playlists[i]);
  }
  out += ']';
  return out;
}

Result<Playlist> playlist_from_row(const database::Statement& statement) {
  database::Row row(statement);
  Playlist p;
  auto id = row.text("id");
  if (!id) return id.take_error();
  auto name = row.text("name");
  if (!name) return name.take_error();
  auto tracks_text = row.text("tracks");
  if (!tracks_text) return tracks_text.take_error();
  // The tracks column holds JSON array text; anything else becomes a decode error naming "tracks".
  auto tracks = database::string_list_from_json("tracks", *tracks_text);
  if (!tracks) return tracks.take_error();
  // SQL NULL becomes an empty optional; a non-NULL value that is not text is a decode error.
  auto import_path = row.optional_text("import_path");
  if (!import_path) return import_path.take_error();
  p.id = std::move(*id);
  p.name = std::move(*name);
  p.tracks = std::move(*tracks);
  p.import_path = std::move(*import_path);
  return p;
}

std::string new_playlist_id() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters in the 8-4-4-4-12 form plus the terminating NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

}  // namespace orvale
