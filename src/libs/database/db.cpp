/*
 * Carries out each DB operation as SQL on the single connection. Each method prepares its
 * statement, binds its values, steps it and returns early with the error of the first failing
 * step. Rows become tracks, playlists or texts through the file's row readers. Track writes run as
 * one transaction per call. Album views are grouped after the query, and playlists are re-sorted
 * in C++ after SQLite's byte order.
 */
#include "libs/database/db.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <type_traits>

#include "libs/database/migrations.h"
#include "libs/log/log.h"
#include "libs/track/track_row.h"

namespace orvale::database {
namespace {

// Target of the migration log line in open.
constexpr std::string_view kLogTarget = "orvale::plugins::db";

// "?, ?, ?" for three values, "" for none.
std::string placeholders(std::size_t n) {
  std::string out;
  // Three bytes per value cover the 3n-2 written: n = 3 gives "?" then ", ?" twice, seven bytes.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

// The full Unicode lower-case mapping (final sigma included) of a name, as UTF-8.
std::string unicode_lower(const std::string& text) {
  std::string out;
  // The root locale applies no language-specific rule, so the key is the same whatever the user's
  // locale.
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Only the Result<T> specialization is defined, so a reader that returns anything but a Result
// fails to compile.
template <typename T>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> {
  using type = T;
};
// What `read` gives for one row.
template <typename Read>
using RowValue = typename ResultValue<std::invoke_result_t<Read&, Statement&>>::type;

// Every row of `statement`, each read by `read`, in the statement's order.
template <typename Read>
Result<std::vector<RowValue<Read>>> read_rows(Statement& statement, Read read) {
  std::vector<RowValue<Read>> out;
  // step gives false after the last row; the rows read so far are the answer. A failing step or
  // read drops them all and gives its error.
  for (;;) {
    auto row = statement.step();
    if (!row) return row.take_error();
    if (!*row) return out;
    auto value = read(statement);
    if (!value) return value.take_error();
    out.push_back(std::move(*value));
  }
}

// The first row of `statement` read by `read`, or nothing when it has no row.
template <typename Read>
Result<std::optional<RowValue<Read>>> read_first_row(Statement& statement, Read read) {
  // Steps once only: any further rows are never read.
  auto row = statement.step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<RowValue<Read>>();
  auto value = read(statement);
  if (!value) return value.take_error();
  return std::optional<RowValue<Read>>(std::move(*value));
}

// Looks its columns up on each call; read_track_rows below looks them up once for all rows.
Result<Track> read_track(Statement& statement) { return track_from_row(statement.raw()); }

// Every row of a statement over `tracks`, its columns looked up once.
Result<std::vector<Track>> read_track_rows(Statement& statement) {
  // The reader is built on the raw statement before the first step, so the lambda ignores its
  // Statement argument.
  const TrackRowReader reader(statement.raw());
  return read_rows(statement, [&reader](Statement&) { return reader.read(); });
}
Result<Playlist> read_playlist(Statement& statement) { return playlist_from_row(statement); }

// Every row's `column` as text, in the statement's order.
Result<std::vector<std::string>> query_texts(Statement& statement, std::string_view column) {
  return read_rows(statement, [column](Statement& s) { return Row(s).text(column); });
}

}  // namespace

Result<std::unique_ptr<DB>> DB::open(const std::filesystem::path& file) {
  auto connection = Connection::open(file);
  if (!connection) return connection.take_error();
  auto& c = **connection;
  // foreign_keys is a setting of this connection, so it is set on every open before the migrations
  // run.
  if (auto r = c.execute("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; "); !r)
    return r.take_error();
  if (auto r = c.execute("PRAGMA  wal_checkpoint(TRUNCATE)"); !r) return r.take_error();
  log::info(kLogTarget, "Run possible migrations");
  if (auto r = run_migrations(c); !r) return r.take_error();
  // The constructor is private, hence new rather than make_unique.
  return std::unique_ptr<DB>(new DB(std::move(*connection)));
}

// ---- tracks

Result<std::vector<Track>> DB::get_all_tracks() {
  auto s = connection_->prepare("SELECT * FROM tracks");
  if (!s) return s.take_error();
  return read_track_rows(*s);
}

Result<std::vector<Track>> DB::get_tracks(const std::vector<std::string>& ids) {
  // The lookup counts two bound values per id (one to find the row, one to order it), so a list
  // longer than half the connection's bound-value limit is refused as SQLite refuses any statement
  // over that limit, with the same error.
  const int limit = sqlite3_limit(connection_->raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  // sqlite3_limit with -1 reads the limit without changing it; with a limit of 32,766, up to
  // 16,383 ids pass and 16,384 are refused.
  if (ids.size() > static_cast<std::size_t>(limit) / 2) return sqlite_error(SQLITE_ERROR, "too many SQL variables");
  return get_tracks_any_length(ids);
}

Result<std::vector<Track>> DB::get_tracks_any_length(const std::vector<std::string>& ids) {
  // No statement is prepared for an empty list.
  if (ids.empty()) return std::vector<Track>{};
  // One JSON array of the ids, joined on its elements: each id's first position orders its row.
  // Linear in the list (an ORDER BY CASE over the ids grows with the square of its length), and one
  // statement text for every list, so it is prepared once.
  static const std::string sql =
      "SELECT tracks.* FROM (SELECT value AS wanted_id, min(key) AS position FROM json_each(?) GROUP BY value) "
      "JOIN tracks ON tracks.id = wanted_id ORDER BY position";
  auto s = connection_->prepare(sql);
  if (!s) return s.take_error();
  // Duplicates keep their first position: ["b", "a", "b"] gives b at 0 and a at 1, so b's row
  // comes first, then a's, each once.
  s->bind(1, string_list_to_json_text(ids));
  return read_track_rows(*s);
}

Result<void> DB::write_all_tracks_json(std::string& out) {
  auto s = connection_->prepare("SELECT * FROM tracks");
  if (!s) return s.take_error();
  TrackJsonWriter writer(s->raw(), out);
  for (;;) {
    auto row = s->step();
    if (!row) return row.take_error();
    if (!*row) break;
    if (auto written = writer.row(); !written) return written.take_error();
  }
  // Reached only after the last row; an error return above skips close.
  writer.close();
  return {};
}

Result<std::optional<Track>> DB::get_track(const std::string& id) {
  auto s = connection_->prepare("SELECT * FROM tracks WHERE id = ?");
  if (!s) return s.take_error();
  s->bind(1, id);
  return read_first_row(*s, read_track);
}

const std::string& DB::update_track_sql() {
  static const std::string sql = [] {
    // The spacing is part of the statement text the tests see: changing it changes the shared
    // text.
    const std::string outer(12, ' ');
    const std::string inner(16, ' ');
    std::string text = "\n" + outer + "UPDATE tracks SET\n";
    for (const char* set :
         {"path = ?,", "title = ?,", "album = ?,", "album_artist = ?,", "artists = ?,", "genres = ?,", "year = ?,",
          "duration = ?,", "track_no = ?,", "track_of = ?,", "disk_no = ?,", "disk_of = ?,", "is_compilation = ?"})
      text += inner + set + "\n";
    // Thirteen SET values, then the id as the fourteenth parameter; callers bind with
    // TrackIdParameter::Last to match.
    text += outer + "WHERE id = ?\n" + outer;
    return text;
  }();
  return sql;
}

Result<Track> DB::update_track(const Track& track) {
  // An edit never moves a track to another file: the stored path stays, and an unknown id is an
  // error rather than a silent success.
  auto lookup = connection_->prepare("SELECT path FROM tracks WHERE id = ?");
  if (!lookup) return lookup.take_error();
  lookup->bind(1, track.id);
  auto found = lookup->step();
  if (!found) return found.take_error();
  // An unknown id stops here, before any update is prepared.
  if (!*found) return row_not_found();
  Track stored = track;
  {
    // Read while the lookup still sits on its row; the stored path replaces whatever the caller
    // sent.
    auto path = Row(*lookup).text("path");
    if (!path) return path.take_error();
    stored.path = std::move(*path);
  }
  auto s = connection_->prepare(update_track_sql());
  if (!s) return s.take_error();
  if (auto r = bind_track(s->raw(), stored, TrackIdParameter::Last); !r) return r.take_error();
  if (auto r = s->run(); !r) return r.take_error();
  // Returns the merged copy, not a row read back after the update.
  return stored;
}

Result<void> DB::remove_tracks(const std::vector<std::string>& ids) {
  auto s = connection_->prepare("DELETE FROM tracks WHERE id IN (" + placeholders(ids.size()) + ")");
  if (!s) return s.take_error();
  int index = 1;
  // Parameters are numbered from 1, one per id in list order, matching the placeholders.
  for (const auto& id : ids) s->bind(index++, id);
  return s->run();
}

const std::string& DB::artists_sql() {
  static const std::string sql =
      "SELECT DISTINCT album_artist\n"
      "             FROM tracks\n"
      "             WHERE is_compilation = 0\n"
      "             ORDER BY\n"
      "               CASE WHEN upper(substr(album_artist, 1, 1)) BETWEEN 'A' AND 'Z' THEN 0 ELSE 1 END,\n"
      "               album_artist COLLATE NOCASE;";
  return sql;
}

Result<std::vector<std::string>> DB::get_artists() {
  auto s = connection_->prepare(artists_sql());
  if (!s) return s.take_error();
  return query_texts(*s, "album_artist");
}

Result<std::vector<AlbumGroup>> DB::get_artist_tracks(const std::string& artist) {
  auto s = connection_->prepare(
      "SELECT * FROM tracks WHERE album_artist = ? AND is_compilation = 0 ORDER BY album, disk_no, track_no");
  if (!s) return s.take_error();
  s->bind(1, artist);
  auto tracks = read_track_rows(*s);
  if (!tracks) return tracks.take_error();
  return group_tracks_by_album(std::move(*tracks));
}

Result<std::vector<AlbumGroup>> DB::get_compilation_albums() {
  // Same query and grouping as get_artist_tracks, over compilation tracks whatever their artist.
  auto s = connection_->prepare("SELECT * FROM tracks WHERE is_compilation = 1 ORDER BY album, disk_no, track_no");
  if (!s) return s.take_error();
  auto tracks = read_track_rows(*s);
  if (!tracks) return tracks.take_error();
  return group_tracks_by_album(std::move(*tracks));
}

Result<bool> DB::has_compilations() {
  auto s = connection_->prepare("SELECT EXISTS(SELECT 1 FROM tracks WHERE is_compilation = 1)");
  if (!s) return s.take_error();
  auto row = s->step();
  if (!row) return row.take_error();
  // EXISTS yields one row, so this no-row error guards a case the query does not produce.
  if (!*row) return row_not_found();
  // Column 0 holds EXISTS's 0 or 1.
  return sqlite3_column_int64(s->raw(), 0) != 0;
}

// ---- scan support

Result<std::vector<DB::StoredTrack>> DB::get_all_track_ids_and_paths() {
  auto s = connection_->prepare("SELECT id, path FROM tracks");
  if (!s) return s.take_error();
  return read_rows(*s, [](Statement& statement) -> Result<StoredTrack> {
    // A Row is built per row, so both columns come from the current step.
    const Row row(statement);
    auto id = row.text("id");
    if (!id) return id.take_error();
    auto path = row.text("path");
    if (!path) return path.take_error();
    return StoredTrack{std::move(*id), std::move(*path)};
  });
}

Result<std::uint64_t> DB::write_tracks(const std::vector<Track>& tracks, TrackWrite how) {
  static const std::string insert_sql =
      "INSERT INTO tracks (" + track_column_list() + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  // Any uniqueness conflict skips that row: changes() is then 0, so it is not counted.
  static const std::string insert_new_sql = insert_sql + " ON CONFLICT DO NOTHING";
  const bool update = how == TrackWrite::Update;
  const std::string& sql = update ? update_track_sql() : how == TrackWrite::InsertNew ? insert_new_sql : insert_sql;
  // All statements of the call share this transaction; an empty list just begins and commits,
  // giving 0.
  if (auto r = connection_->execute("BEGIN"); !r) return r.take_error();
  auto fail = [this](AppError error) -> Result<std::uint64_t> {
    (void)connection_->execute("ROLLBACK");
    return error;
  };
  std::uint64_t written = 0;
  for (const auto& track : tracks) {
    auto s = connection_->prepare(sql);
    if (!s) return fail(s.take_error());
    const auto id = update ? TrackIdParameter::Last : TrackIdParameter::First;
    if (auto r = bind_track(s->raw(), track, id); !r) return fail(r.take_error());
    if (auto r = s->run(); !r) return fail(r.take_error());
    // One per inserted row, 0 for a skipped insert or an update with no row: three tracks with one
    // already stored give 2 through insert_new_tracks.
    written += static_cast<std::uint64_t>(s->changes());
  }
  // A failed commit also rolls back, so the write stays all or none.
  if (auto r = connection_->execute("COMMIT"); !r) return fail(r.take_error());
  return written;
}

Result<void> DB::insert_tracks(const std::vector<Track>& tracks) {
  // The count is dropped; a conflict fails the whole write here.
  auto written = write_tracks(tracks, TrackWrite::Insert);
  if (!written) return written.take_error();
  return {};
}
Result<std::uint64_t> DB::insert_new_tracks(const std::vector<Track>& tracks) {
  return write_tracks(tracks, TrackWrite::InsertNew);
}
Result<std::uint64_t> DB::update_tracks(const std::vector<Track>& tracks) {
  return write_tracks(tracks, TrackWrite::Update);
}

// ---- playlists

Result<std::optional<Playlist>> DB::get_playlist(const std::string& id) {
  auto s = connection_->prepare("SELECT * FROM playlists WHERE id = ?");
  if (!s) return s.take_error();
  s->bind(1, id);
  return read_first_row(*s, read_playlist);
}

Result<std::vector<Playlist>> DB::get_all_playlists() {
  // SQLite's name order is the tie-break: the stable sort below keeps it among names whose
  // lower-case forms match.
  auto s = connection_->prepare("SELECT * FROM playlists ORDER BY name");
  if (!s) return s.take_error();
  auto playlists = read_rows(*s, read_playlist);
  if (!playlists) return playlists.take_error();
  auto& list = *playlists;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.emplace_back(unicode_lower(list[i].name), i);
  // "Ambient", "Rock", "rock" from SQL give keys ambient, rock, rock: the order stays, and "Rock"
  // stays before "rock".
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Playlist> sorted;
  sorted.reserve(list.size());
  // Each index appears once, so every playlist is moved out of list exactly once.
  for (auto& [key, i] : keys) sorted.push_back(std::move(list[i]));
  return sorted;
}

Result<std::vector<std::string>> DB::get_all_import_paths() {
  auto s = connection_->prepare("SELECT import_path FROM playlists WHERE import_path IS NOT NULL");
  if (!s) return s.take_error();
  return query_texts(*s, "import_path");
}

Result<Playlist> DB::insert_playlist(const std::string& name, const std::vector<std::string>& ids,
                                     const std::optional<std::string>& import_path) {
  // The fresh id is made here; the id list is stored as one JSON text.
  Playlist playlist{new_playlist_id(), name, ids, import_path};
  auto s = connection_->prepare(
      "INSERT INTO playlists (id, name, tracks, import_path)\n"
      "VALUES (?, ?, ?, ?)");
  if (!s) return s.take_error();
  s->bind(1, playlist.id).bind(2, playlist.name).bind(3, string_list_to_json_text(playlist.tracks));
  s->bind(4, playlist.import_path);
  if (auto r = s->run(); !r) return r.take_error();
  // The playlist built here is returned; the row is not read back.
  return playlist;
}

Result<Playlist> DB::read_back_playlist(const std::string& id) {
  auto p = get_playlist(id);
  if (!p) return p.take_error();
  if (!*p) return row_not_found();
  return std::move(**p);
}

Result<Playlist> DB::rename_playlist(const std::string& id, const std::string& name) {
  // An unknown id updates nothing without error; the read back then gives the no-row error.
  auto s = connection_->prepare("UPDATE playlists SET name = ? WHERE id = ?");
  if (!s) return s.take_error();
  s->bind(1, name).bind(2, id);
  if (auto r = s->run(); !r) return r.take_error();
  return read_back_playlist(id);
}

Result<Playlist> DB::set_playlist_tracks(const std::string& id, const std::vector<std::string>& tracks) {
  auto s = connection_->prepare("UPDATE playlists SET tracks = ? WHERE id = ?");
  if (!s) return s.take_error();
  s->bind(1, string_list_to_json_text(tracks)).bind(2, id);
  if (auto r = s->run(); !r) return r.take_error();
  return read_back_playlist(id);
}

Result<void> DB::delete_playlist(const std::string& id) {
  // Deleting an unknown id succeeds and changes nothing.
  auto s = connection_->prepare("DELETE FROM playlists WHERE id = ?");
  if (!s) return s.take_error();
  s->bind(1, id);
  return s->run();
}

Result<void> DB::reset() {
  // VACUUM cannot run inside a transaction, so each statement runs alone. A failure stops the rest
  // and keeps the deletions already done.
  for (const char* sql : {"DELETE FROM tracks;", "DELETE FROM playlists;", "VACUUM;"})
    if (auto r = connection_->execute(sql); !r) return r;
  return {};
}

}  // namespace orvale::database
