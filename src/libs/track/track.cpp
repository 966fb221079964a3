#include "libs/track/track.h"

#include <sqlite3.h>

#include <bitset>
#include <charconv>
#include <limits>

#include "libs/track/json_string_list.h"
#include "libs/track/track_rows.h"
#include "libs/utils/text.h"

namespace orvale {

namespace track_rows {
namespace {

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
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return AppError::database(
      "error returned from database: (code: " + std::to_string(code) + ") " + message,
      "SqliteError { code: " + std::to_string(code) + ", message: " + debug_quote(message) + " }");
}

AppError missing_column(std::size_t field) {
  return AppError::database("no column found for name: " + std::string(TRACK_FIELDS[field]));
}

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

bool is_optional(std::size_t field) {
  return field == F_YEAR || field == F_TRACK_NO || field == F_TRACK_OF || field == F_DISK_NO || field == F_DISK_OF;
}

std::optional<std::size_t> field_index(std::string_view name) {
  for (std::size_t i = 0; i < FIELD_COUNT; ++i)
    if (TRACK_FIELDS[i] == name) return i;
  return std::nullopt;
}

void escape_into(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
}

void append_number(std::string& out, std::uint64_t n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

void begin_field(std::string& out, std::string_view key) {
  if (out.empty() || out.back() != '{') out += ',';
  serialize_string(out, key);
  out += ':';
}

// ---- reading JSON ----

void read_json_field(Track& t, std::size_t field, const Json& v) {
  using ipc::JsonRead;
  switch (field) {
    case F_ID:
      t.id = JsonRead<std::string>::read(v);
      break;
    case F_PATH:
      t.path = JsonRead<std::string>::read(v);
      break;
    case F_TITLE:
      t.title = JsonRead<std::string>::read(v);
      break;
    case F_ALBUM:
      t.album = JsonRead<std::string>::read(v);
      break;
    case F_ALBUM_ARTIST:
      t.album_artist = JsonRead<std::string>::read(v);
      break;
    case F_ARTISTS:
      t.artists = JsonRead<std::vector<std::string>>::read(v);
      break;
    case F_GENRES:
      t.genres = JsonRead<std::vector<std::string>>::read(v);
      break;
    case F_YEAR:
      t.year = JsonRead<std::optional<std::uint16_t>>::read(v);
      break;
    case F_DURATION:
      t.duration = JsonRead<std::uint32_t>::read(v);
      break;
    case F_TRACK_NO:
      t.track_no = JsonRead<std::optional<std::uint32_t>>::read(v);
      break;
    case F_TRACK_OF:
      t.track_of = JsonRead<std::optional<std::uint32_t>>::read(v);
      break;
    case F_DISK_NO:
      t.disk_no = JsonRead<std::optional<std::uint32_t>>::read(v);
      break;
    case F_DISK_OF:
      t.disk_of = JsonRead<std::optional<std::uint32_t>>::read(v);
      break;
    case F_IS_COMPILATION:
      t.is_compilation = JsonRead<bool>::read(v);
      break;
  }
}

Track track_from_object(const Json& object) {
  Track t;
  std::bitset<FIELD_COUNT> seen;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto field = field_index(it.key());
    if (!field) continue;
    if (seen[*field]) throw ipc::JsonFormError("duplicate field `" + it.key() + "`");
    seen.set(*field);
    read_json_field(t, *field, it.value());
  }
  for (std::size_t i = 0; i < FIELD_COUNT; ++i)
    if (!seen[i] && !is_optional(i)) throw ipc::JsonFormError("missing field `" + std::string(TRACK_FIELDS[i]) + "`");
  return t;
}

Track track_from_array(const Json& array) {
  Track t;
  const std::size_t n = array.size();
  for (std::size_t i = 0; i < n && i < FIELD_COUNT; ++i) read_json_field(t, i, array[i]);
  if (n < FIELD_COUNT)
    throw ipc::JsonFormError("invalid length " + std::to_string(n) + ", expected struct Track with 14 elements");
  if (n > FIELD_COUNT)
    throw ipc::JsonFormError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
  return t;
}

// ---- reading rows ----

// The fields of the current row.
class RowReader {
 public:
  RowReader(sqlite3_stmt* st, const ColumnMap& columns) : st_(st), columns_(columns) {}

  // Each reader returns an error text, empty on success.
  std::optional<AppError> text(std::size_t field, std::string& out) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    if (type != SQLITE_TEXT) return mismatch(field, "TEXT", type);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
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
    if (type != SQLITE_INTEGER) return mismatch(field, out_null ? "INTEGER or NULL" : "INTEGER", type);
    const sqlite3_int64 n = sqlite3_column_int64(st_, c);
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
    if (auto e = integer(field, std::numeric_limits<T>::max(), type_name, n, &is_null)) return e;
    out = is_null ? std::nullopt : std::optional<T>(static_cast<T>(n));
    return std::nullopt;
  }

  std::optional<AppError> boolean(std::size_t field, bool& out) {
    int c;
    if (auto e = column(field, c)) return e;
    const int type = sqlite3_column_type(st_, c);
    if (type != SQLITE_INTEGER) return mismatch(field, "INTEGER", type);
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

// ---- writer ----

void serialize_string(std::string& out, std::string_view text) {
  out += '"';
  if (utils::is_valid_utf8(text)) {
    escape_into(out, text);
  } else {
    escape_into(out, utils::utf8_lossy(text));
  }
  out += '"';
}

void serialize_string_list(std::string& out, std::span<const std::string> items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    serialize_string(out, items[i]);
  }
  out += ']';
}

void serialize_string_field(std::string& out, std::string_view key, std::string_view value) {
  begin_field(out, key);
  serialize_string(out, value);
}

void serialize_string_list_field(std::string& out, std::string_view key, std::span<const std::string> items) {
  begin_field(out, key);
  serialize_string_list(out, items);
}

void serialize_optional_u32_field(std::string& out, std::string_view key, std::optional<std::uint32_t> value) {
  begin_field(out, key);
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

void serialize_u32_field(std::string& out, std::string_view key, std::uint32_t value) {
  begin_field(out, key);
  append_number(out, value);
}

void serialize_year_field(std::string& out, std::string_view key, std::optional<std::uint16_t> value) {
  begin_field(out, key);
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

void serialize_bool_field(std::string& out, std::string_view key, bool value) {
  begin_field(out, key);
  out += value ? "true" : "false";
}

void serialize_track(std::string& out, const Track& t) {
  out += '{';
  serialize_string_field(out, "id", t.id);
  serialize_string_field(out, "path", t.path);
  serialize_string_field(out, "title", t.title);
  serialize_string_field(out, "album", t.album);
  serialize_string_field(out, "album_artist", t.album_artist);
  serialize_string_list_field(out, "artists", t.artists);
  serialize_string_list_field(out, "genres", t.genres);
  serialize_year_field(out, "year", t.year);
  serialize_u32_field(out, "duration", t.duration);
  serialize_optional_u32_field(out, "track_no", t.track_no);
  serialize_optional_u32_field(out, "track_of", t.track_of);
  serialize_optional_u32_field(out, "disk_no", t.disk_no);
  serialize_optional_u32_field(out, "disk_of", t.disk_of);
  serialize_bool_field(out, "is_compilation", t.is_compilation);
  out += '}';
}

std::string track_to_json_text(const Track& track) {
  std::string out;
  serialize_track(out, track);
  return out;
}

void serialize_tracks(std::string& out, std::span<const Track> tracks) {
  out += '[';
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i) out += ',';
    serialize_track(out, tracks[i]);
  }
  out += ']';
}

std::string tracks_to_json_text(std::span<const Track> tracks) {
  std::string out;
  out.reserve(tracks.size() * 320);
  serialize_tracks(out, tracks);
  return out;
}

Json track_to_json(const Track& t) {
  const auto optional = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  Json j = Json::object();
  j["id"] = t.id;
  j["path"] = t.path;
  j["title"] = t.title;
  j["album"] = t.album;
  j["album_artist"] = t.album_artist;
  j["artists"] = t.artists;
  j["genres"] = t.genres;
  j["year"] = optional(t.year);
  j["duration"] = t.duration;
  j["track_no"] = optional(t.track_no);
  j["track_of"] = optional(t.track_of);
  j["disk_no"] = optional(t.disk_no);
  j["disk_of"] = optional(t.disk_of);
  j["is_compilation"] = t.is_compilation;
  return j;
}

Json tracks_to_json(std::span<const Track> tracks) {
  Json j = Json::array();
  for (const Track& t : tracks) j.push_back(track_to_json(t));
  return j;
}

std::string string_list_to_json_text(std::span<const std::string> items) {
  std::string out;
  serialize_string_list(out, items);
  return out;
}

// ---- reader ----

Track track_from_json(const Json& value) {
  if (value.is_object()) return track_from_object(value);
  if (value.is_array()) return track_from_array(value);
  ipc::throw_invalid_type(value, "struct Track");
}

// ---- rows ----

static_assert(std::tuple_size_v<TrackRowReader::Columns> == FIELD_COUNT);

TrackRowReader::TrackRowReader(sqlite3_stmt* statement) : statement_(statement), columns_(column_map(statement)) {}

Result<Track> track_from_row(sqlite3_stmt* statement) { return TrackRowReader(statement).read(); }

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
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return tracks;
    if (rc != SQLITE_ROW) return statement_error(statement, rc);
    auto track = reader.read();
    if (!track.ok()) return track.take_error();
    tracks.push_back(std::move(*track));
  }
}

Result<void> bind_track(sqlite3_stmt* st, const Track& t, int first) {
  int rc = SQLITE_OK;
  int i = first;
  const auto text = [&](std::string_view s) {
    if (rc == SQLITE_OK) rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    ++i;
  };
  const auto integer = [&](std::optional<std::int64_t> v) {
    if (rc == SQLITE_OK) rc = v ? sqlite3_bind_int64(st, i, *v) : sqlite3_bind_null(st, i);
    ++i;
  };
  const auto opt = [](const auto& v) { return v ? std::optional<std::int64_t>(*v) : std::nullopt; };
  text(t.id);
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
  if (rc != SQLITE_OK) return statement_error(st, rc);
  return {};
}

std::string track_column_list() {
  std::string out;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (i) out += ", ";
    out.append(TRACK_FIELDS[i]);
  }
  return out;
}

}  // namespace orvale
