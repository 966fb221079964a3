// The Track's row of the table `tracks`: reading a row back into a Track, and binding a Track to
// a statement that writes one. The direct JSON writer (TrackJsonWriter, track.h) reads the same
// columns through track_rows.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/track/track.h"

struct sqlite3_stmt;

namespace orvale {

// A Track from the current row of a stepped statement over `tracks` ("SELECT * ..."). Columns are
// found by name; their order and any other columns do not matter. A missing or bad column gives a
// Database error naming it.
Result<Track> track_from_row(sqlite3_stmt* statement);

// The same for every row of one statement: the columns are found by name once, when it is made.
class TrackRowReader {
 public:
  using Columns = std::array<int, 14>;  // per field, in field order; -1 for a missing column
  explicit TrackRowReader(sqlite3_stmt* statement);
  // The current row of the stepped statement.
  Result<Track> read() const;

 private:
  sqlite3_stmt* statement_;
  Columns columns_;
};

// Steps a prepared statement over `tracks` to its end and reads every row; the first bad row or
// failed step fails the whole read. The statement is left stepped (reset it to run it again).
Result<std::vector<Track>> tracks_from_statement(sqlite3_stmt* statement);

// Where a statement takes the track's id among its fourteen parameters.
enum class TrackIdParameter {
  First,  // ?1, the fields in field order: "INSERT INTO tracks (id, path, ..., is_compilation) VALUES (?, ...)"
  Last,   // ?14, after the thirteen other fields in field order: the store's "UPDATE tracks SET path = ?,
          // ..., is_compilation = ? WHERE id = ?"
};

// Binds the fourteen fields to parameters 1 to 14 in their row form: lists as their JSON array text,
// absent optionals as NULL, is_compilation as 0 or 1. The one binder of a Track: every write of the
// store goes through it.
Result<void> bind_track(sqlite3_stmt* statement, const Track& track, TrackIdParameter id = TrackIdParameter::First);

// The column list in field order: "id, path, title, album, album_artist, artists, genres, year,
// duration, track_no, track_of, disk_no, disk_of, is_compilation".
std::string track_column_list();

}  // namespace orvale
