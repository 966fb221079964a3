/*
 * Decodes rows of a SQLite statement over `tracks` into Track records, and binds a Track's fields
 * as statement parameters. Columns are looked up by name once per statement by column_map and kept
 * by TrackRowReader, so each row is then read by column index. RowReader checks each column's
 * storage class and range strictly, with no conversion, and turns the first failure into an
 * AppError that names the column. tracks_from_statement steps a statement to its end. bind_track
 * binds in TRACK_FIELDS order, with the id placed according to TrackIdParameter.
 */
#include "libs/track/track_row.h"

#include <sqlite3.h>

#include <limits>

#include "libs/track/json_string_list.h"
#include "libs/track/track_rows.h"

namespace orvale {

namespace track_rows {
namespace {

// Names used in mismatch texts. Any type not listed, which in practice is SQLITE_NULL, is reported
// as "NULL".
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// Each field gets the index of the first column with exactly its name, or -1 when there is none. A
// repeated name keeps its first column, and columns with other names are ignored. A null name,
// which sqlite3_column_name can return, is skipped.
ColumnMap column_map(sqlite3_stmt* st) {
  ColumnMap columns;
  columns.fill(-1);
  const int count = sqlite3_column_count(st);
  for (int c = 0; c < count; ++c) {
    const char* name = sqlite3_column_name(st, c);
    if (!name) continue;
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
      if (TRACK_FIELDS[field] == name) {
        if (columns[field] < 0) columns[field] = c;
        break;
      }
    }
  }
  return columns;
}

AppError statement_error(sqlite3_stmt* statement, int rc) {
  sqlite3* db = sqlite3_db_handle(statement);
  // When the statement has a connection, the connection's extended error code and message are
  // used. Otherwise the step result and SQLite's generic text for it are used instead.
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return AppError::database(
      "error returned from database: (code: " + std::to_string(code) + ") " + message,
      "SqliteError { code: " + std::to_string(code) + ", message: " + debug_quote(message) + " }");
}

AppError missing_column(std::size_t field) {
  return AppError::database("no column found for name: " + std::string(TRACK_FIELDS[field]));
}

// An example of the resulting text: error occurred while decoding column "year": integer 70000 out
// of range for u16.
AppError decode_failure(std::size_t field, const std::string& reason) {
  return AppError::database("error occurred while decoding column \"" + std::string(TRACK_FIELDS[field]) +
                            "\": " + reason);
}

AppError mismatch(std::size_t field, const char* expected, int found) {
  return decode_failure(field,
                        std::string("mismatched types; expected ") + expected + ", found " + storage_class_name(found));
}

}  // namespace track_rows

namespace {

using namespace track_rows;

// ---- reading rows ----

// The fields of the current row.
class RowReader {
 public:
  // `columns_` is a reference, so the ColumnMap must outlive the reader. In read() it is the
  // TrackRowReader's own map.
  RowReader(sqlite3_stmt* st, const ColumnMap& columns) : st_(st), columns_(columns) {}

  // Each reader returns an error text, empty on success.
  std::optional<AppError> text(std::size_t field, std::string& out) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    // A NULL or INTEGER column is a type mismatch, not an empty string.
    if (type != SQLITE_TEXT) return mismatch(field, "TEXT", type);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    // A null pointer is read as empty text. The length is taken from sqlite3_column_bytes after
    // sqlite3_column_text, so it counts the UTF-8 bytes and keeps any embedded NUL bytes.
    out.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, c)));
    return std::nullopt;
  }

  std::optional<AppError> list(std::size_t field, std::vector<std::string>& out) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    if (type != SQLITE_TEXT) return mismatch(field, "TEXT", type);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    const std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, c)));
    // The column holds a JSON array text, the form string_list_to_json_text writes. Any text
    // read_json_string_list refuses becomes a decode failure.
    if (!read_json_string_list(text, out)) return decode_failure(field, "expected a JSON array of strings");
    return std::nullopt;
  }

  // An integer in [0, max]; NULL allowed only when `out_null` is given.
  std::optional<AppError> integer(std::size_t field, std::uint64_t max, const char* type_name, std::uint64_t& out,
                                  bool* out_null) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    if (type == SQLITE_NULL && out_null) {
      *out_null = true;
      return std::nullopt;
    }
    // REAL is never converted. A NULL is accepted only when `out_null` is given; otherwise it is
    // reported as "expected INTEGER, found NULL".
    if (type != SQLITE_INTEGER) return mismatch(field, out_null ? "INTEGER or NULL" : "INTEGER", type);
    const sqlite3_int64 n = sqlite3_column_int64(st_, c);
    // Negative values also fail. For example, -1 against max 65535 gives "integer -1 out of range
    // for u16".
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return decode_failure(field, "integer " + std::to_string(n) + " out of range for " + type_name);
    if (out_null) *out_null = false;
    out = static_cast<std::uint64_t>(n);
    return std::nullopt;
  }

  template <typename T>
  std::optional<AppError> optional_integer(std::size_t field, const char* type_name, std::optional<T>& out) {
    std::uint64_t n = 0;
    bool is_null = false;
    // The bound comes from T: 65535 for uint16_t (year) and 4294967295 for uint32_t.
    if (auto e = integer(field, std::numeric_limits<T>::max(), type_name, n, &is_null)) return e;
    out = is_null ? std::nullopt : std::optional<T>(static_cast<T>(n));
    return std::nullopt;
  }

  std::optional<AppError> boolean(std::size_t field, bool& out) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    if (type != SQLITE_INTEGER) return mismatch(field, "INTEGER", type);
    // Any nonzero integer reads as true, with no range check, so a stored 2 gives true.
    out = sqlite3_column_int64(st_, c) != 0;
    return std::nullopt;
  }

 private:
  std::optional<AppError> column(std::size_t field, int& c) {
    c = columns_[field];
    if (c < 0) return missing_column(field);
    return std::nullopt;
  }

  sqlite3_stmt* st_;
  const ColumnMap& columns_;
};

}  // namespace

// ---- rows ----

static_assert(std::tuple_size_v<TrackRowReader::Columns> == FIELD_COUNT);

// The names are mapped once here, so they must be readable from the prepared statement before the
// first step. Each later read reuses the map.
TrackRowReader::TrackRowReader(sqlite3_stmt* statement) : statement_(statement), columns_(column_map(statement)) {}

Result<Track> track_from_row(sqlite3_stmt* statement) { return TrackRowReader(statement).read(); }

// The fields are read in field order and reading stops at the first failure. The error therefore
// names the earliest bad column, and the partly filled Track is dropped.
Result<Track> TrackRowReader::read() const {
  RowReader row(statement_, columns_);
  Track t;
  std::uint64_t n = 0;
  if (auto e = row.text(F_ID, t.id)) return std::move(*e);
  if (auto e = row.text(F_PATH, t.path)) return std::move(*e);
  if (auto e = row.text(F_TITLE, t.title)) return std::move(*e);
  if (auto e = row.text(F_ALBUM, t.album)) return std::move(*e);
  if (auto e = row.text(F_ALBUM_ARTIST, t.album_artist)) return std::move(*e);
  if (auto e = row.list(F_ARTISTS, t.artists)) return std::move(*e);
  if (auto e = row.list(F_GENRES, t.genres)) return std::move(*e);
  if (auto e = row.optional_integer(F_YEAR, "u16", t.year)) return std::move(*e);
  if (auto e = row.integer(F_DURATION, std::numeric_limits<std::uint32_t>::max(), "u32", n, nullptr))
    return std::move(*e);
  t.duration = static_cast<std::uint32_t>(n);
  if (auto e = row.optional_integer(F_TRACK_NO, "u32", t.track_no)) return std::move(*e);
  if (auto e = row.optional_integer(F_TRACK_OF, "u32", t.track_of)) return std::move(*e);
  if (auto e = row.optional_integer(F_DISK_NO, "u32", t.disk_no)) return std::move(*e);
  if (auto e = row.optional_integer(F_DISK_OF, "u32", t.disk_of)) return std::move(*e);
  if (auto e = row.boolean(F_IS_COMPILATION, t.is_compilation)) return std::move(*e);
  return t;
}

Result<std::vector<Track>> tracks_from_statement(sqlite3_stmt* statement) {
  const TrackRowReader reader(statement);
  std::vector<Track> tracks;
  for (;;) {
    // The statement is stepped until SQLITE_DONE. Any result other than SQLITE_ROW returns
    // statement_error. A row that fails to decode also stops the loop, and the tracks already read
    // are dropped; the statement is not reset here.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return tracks;
    if (rc != SQLITE_ROW) return statement_error(statement, rc);
    auto track = reader.read();
    if (!track.ok()) return track.take_error();
    tracks.push_back(std::move(*track));
  }
}

// Parameters are numbered from 1. With First, the id is ?1 and path to is_compilation are ?2 to
// ?14. With Last, those are ?1 to ?13 and the id is ?14. After the first failed bind, `rc` keeps
// its code and later binds are skipped, while `i` still advances.
Result<void> bind_track(sqlite3_stmt* st, const Track& t, TrackIdParameter id) {
  int rc = SQLITE_OK;
  int i = 1;
  const auto text = [&](std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because the artists and genres
    // texts are temporaries that are destroyed once the call returns.
    if (rc == SQLITE_OK) rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    ++i;
  };
  const auto integer = [&](std::optional<std::int64_t> v) {
    if (rc == SQLITE_OK) rc = v ? sqlite3_bind_int64(st, i, *v) : sqlite3_bind_null(st, i);
    ++i;
  };
  // Widening uint16_t and uint32_t to int64 always fits, so no value can overflow.
  const auto opt = [](const auto& v) { return v ? std::optional<std::int64_t>(*v) : std::nullopt; };
  if (id == TrackIdParameter::First) text(t.id);
  text(t.path);
  text(t.title);
  text(t.album);
  text(t.album_artist);
  text(string_list_to_json_text(t.artists));
  text(string_list_to_json_text(t.genres));
  integer(opt(t.year));
  integer(std::int64_t{t.duration});
  integer(opt(t.track_no));
  integer(opt(t.track_of));
  integer(opt(t.disk_no));
  integer(opt(t.disk_of));
  integer(std::int64_t{t.is_compilation ? 1 : 0});
  if (id == TrackIdParameter::Last) text(t.id);
  if (rc != SQLITE_OK) return statement_error(st, rc);
  return {};
}

// The names are joined with ", " in field order, e.g. "id, path, title, …, is_compilation". This
// is the order bind_track uses with TrackIdParameter::First.
std::string track_column_list() {
  std::string out;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (i) out += ", ";
    out.append(TRACK_FIELDS[i]);
  }
  return out;
}

}  // namespace orvale
