// Shared by the row readers of track.cpp and the direct JSON writer of tracks_json.cpp, so that both
// find the same columns and fail with the same texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "libs/error/app_error.h"

struct sqlite3_stmt;

namespace orvale::track_rows {

enum Field : std::size_t {
  F_ID,
  F_PATH,
  F_TITLE,
  F_ALBUM,
  F_ALBUM_ARTIST,
  F_ARTISTS,
  F_GENRES,
  F_YEAR,
  F_DURATION,
  F_TRACK_NO,
  F_TRACK_OF,
  F_DISK_NO,
  F_DISK_OF,
  F_IS_COMPILATION,
};
constexpr std::size_t FIELD_COUNT = 14;

using ColumnMap = std::array<int, FIELD_COUNT>;

// The column of each field in the statement's result, -1 where there is none (the first of two
// columns of one name counts).
ColumnMap column_map(sqlite3_stmt* statement);

// A failed statement shows as every statement failure of the store does:
// "error returned from database: (code: N) message".
AppError statement_error(sqlite3_stmt* statement, int rc);

// "no column found for name: <field>"
AppError missing_column(std::size_t field);
// "error occurred while decoding column "<field>": <reason>"
AppError decode_failure(std::size_t field, const std::string& reason);
// The decode failure for a value of the wrong storage class (`found`: SQLITE_INTEGER ...).
AppError mismatch(std::size_t field, const char* expected, int found);

}  // namespace orvale::track_rows
