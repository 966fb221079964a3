// The database plugin's own command groups.
#pragma once

#include <memory>

#include "libs/ipc/plugin.h"

namespace orvale::plugins::db {

class LibraryAnswer;

// get_all_tracks (answered through `library`), get_tracks, get_track, update_track, remove_tracks,
// get_artists, get_artist_tracks, get_compilation_albums, has_compilations.
void add_track_commands(ipc::Plugin& plugin, std::shared_ptr<LibraryAnswer> library);
// get_all_playlists, get_playlist, create_playlist, rename_playlist, set_playlist_tracks,
// delete_playlist, reset.
void add_playlist_commands(ipc::Plugin& plugin);

}  // namespace orvale::plugins::db
