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

// Binds the fourteen fields in field order to the parameters first_index .. first_index + 13 (lists as
// their JSON array text, absent optionals as NULL, is_compilation as 0 or 1).
// For "INSERT INTO tracks (id, path, ..., is_compilation) VALUES (?, ?, ..., ?)".
Result<void> bind_track(sqlite3_stmt* statement, const Track& track, int first_index = 1);

// The column list in field order: "id, path, title, album, album_artist, artists, genres, year,
// duration, track_no, track_of, disk_no, disk_of, is_compilation".
std::string track_column_list();

}  // namespace orvale
