// The library store: the one SQLite connection to orvale.db and every operation on it. A DB lives on
// the database thread and is only ever touched there, through DBState (db_state.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/database/album_group.h"
#include "libs/database/playlist.h"
#include "libs/database/sqlite.h"
#include "libs/error/app_error.h"
#include "libs/track/track.h"

namespace orvale::database {

class DB {
 public:
  // Opens (creating when missing) the database file, sets the connection's pragmas, truncates the
  // write-ahead log and runs the migrations. Failures: Database (open, pragmas, checkpoint) or
  // DatabaseMigration.
  static Result<std::unique_ptr<DB>> open(const std::filesystem::path& file);

  // ---- tracks
  // Every stored track, in SQLite's order.
  Result<std::vector<Track>> get_all_tracks();
  // The same tracks as their JSON array text (what serialize_tracks writes for them), written onto
  // `out` straight from the rows; fails as get_all_tracks fails, `out` then holding a part.
  Result<void> write_all_tracks_json(std::string& out);
  // The tracks of `ids`, each once, in the order of each id's first occurrence; unknown ids are left
  // out; an empty list touches nothing. More than 16,383 ids fail ("too many SQL variables").
  Result<std::vector<Track>> get_tracks(const std::vector<std::string>& ids);
  // The same for lists of any length (the ids travel as one JSON array): the playlist import and
  // export, whose lists are not bound by the command's limit.
  Result<std::vector<Track>> get_tracks_any_length(const std::vector<std::string>& ids);
  Result<std::optional<Track>> get_track(const std::string& id);
  // Saves an edited track. The stored path is kept whatever `track.path` says; the result is the
  // track as stored (the given fields, the stored path). No row with the id: the no-row error.
  Result<Track> update_track(const Track& track);
  // Deletes the tracks of `ids` in one statement (more than 32,766 ids fail and delete nothing).
  Result<void> remove_tracks(const std::vector<std::string>& ids);
  // Album artists of non-compilation tracks: names starting with an ASCII letter first, then the
  // rest, each part case-insensitively (ASCII) ordered.
  Result<std::vector<std::string>> get_artists();
  Result<std::vector<AlbumGroup>> get_artist_tracks(const std::string& artist);
  Result<std::vector<AlbumGroup>> get_compilation_albums();
  Result<bool> has_compilations();

  // ---- for the library scan
  // The id and `path` of every stored track: a walked file is in the library when its path is a
  // stored path, or when its id (that of its canonical path) is a stored id.
  struct StoredTrack {
    std::string id;
    std::string path;
    bool operator==(const StoredTrack&) const = default;
  };
  Result<std::vector<StoredTrack>> get_all_track_ids_and_paths();
  // Inserts the tracks in one transaction: all or none (rolled back on the first failure).
  Result<void> insert_tracks(const std::vector<Track>& tracks);
  // The same, but a track whose id or path is already stored (the same file reached twice: a folder
  // listed twice, nested folders, a link alias) is left as stored instead of failing the whole write.
  // Gives the number of tracks inserted.
  Result<std::uint64_t> insert_new_tracks(const std::vector<Track>& tracks);
  // Updates the stored rows of the tracks (by id; every field but the id, path included) in one
  // transaction; tracks without a row change nothing. All or none. Gives the number of rows updated.
  Result<std::uint64_t> update_tracks(const std::vector<Track>& tracks);

  // ---- playlists
  Result<std::optional<Playlist>> get_playlist(const std::string& id);
  // Every playlist, ordered by the Unicode lower-case form of the name (stable over byte order).
  Result<std::vector<Playlist>> get_all_playlists();
  // The `import_path` of every playlist that has one.
  Result<std::vector<std::string>> get_all_import_paths();
  // Stores a new playlist under a fresh id and gives it back. An import path already stored fails
  // (UNIQUE) and stores nothing.
  Result<Playlist> insert_playlist(const std::string& name, const std::vector<std::string>& ids,
                                   const std::optional<std::string>& import_path = std::nullopt);
  // Change one field, then read the row back (no row: the no-row error).
  Result<Playlist> rename_playlist(const std::string& id, const std::string& name);
  Result<Playlist> set_playlist_tracks(const std::string& id, const std::vector<std::string>& tracks);
  Result<void> delete_playlist(const std::string& id);

  // Empties `tracks` and `playlists` and compacts the file (three statements, each on its own).
  Result<void> reset();

  // The connection, for work that needs its own statements (transactions of a scan).
  Connection& connection() { return *connection_; }

  // Statement texts shared with tests.
  static const std::string& update_track_sql();
  static const std::string& artists_sql();

 private:
  explicit DB(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  Result<Playlist> read_back_playlist(const std::string& id);
  enum class TrackWrite { Insert, InsertNew, Update };
  Result<std::uint64_t> write_tracks(const std::vector<Track>& tracks, TrackWrite how);

  std::unique_ptr<Connection> connection_;
};

}  // namespace orvale::database
