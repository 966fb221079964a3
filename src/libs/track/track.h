// One audio file of the library: the record, its JSON text (written exactly, for the page), its JSON
// reader (for edited tracks coming back from the page) and the JSON text written straight from rows of
// the table `tracks` (the row itself: track_row.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/args.h"
#include "libs/ipc/json.h"

struct sqlite3_stmt;

namespace orvale {

struct Track {
  std::string id;    // lower-case hyphenated UUID of the file's canonical path
  std::string path;  // the file's path as UTF-8 text, as given when the track was made
  std::string title;
  std::string album;
  std::string album_artist;
  std::vector<std::string> artists;  // in tag order
  std::vector<std::string> genres;   // in tag order
  std::optional<std::uint16_t> year;
  std::uint32_t duration = 0;  // whole seconds
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> track_of;
  std::optional<std::uint32_t> disk_no;
  std::optional<std::uint32_t> disk_of;
  bool is_compilation = false;

  bool operator==(const Track&) const = default;
};

// The field names in field order: the JSON keys, the array form's order and the column names.
inline constexpr std::string_view TRACK_FIELDS[14] = {"id",       "path",    "title",   "album",         "album_artist",
                                                      "artists",  "genres",  "year",    "duration",      "track_no",
                                                      "track_of", "disk_no", "disk_of", "is_compilation"};

// ---- JSON writer -------------------------------------------------------------------------------
// Writers append to a JSON text being built. Texts are escaped minimally: `"`, `\` and U+0000 to
// U+001F (\b \t \n \f \r, else \u00xx in lower-case hex); everything else, "/" and non-ASCII
// included, is written as is. Bytes that are not UTF-8 are written as U+FFFD, so the text stays JSON.
// Field writers put a comma first unless the text ends with "{" (the object's first field).

void serialize_string(std::string& out, std::string_view text);
void serialize_string_list(std::string& out, std::span<const std::string> items);  // ["a","b"]
void serialize_string_field(std::string& out, std::string_view key, std::string_view value);
void serialize_string_list_field(std::string& out, std::string_view key, std::span<const std::string> items);
void serialize_optional_u32_field(std::string& out, std::string_view key, std::optional<std::uint32_t> value);
void serialize_u32_field(std::string& out, std::string_view key, std::uint32_t value);
void serialize_year_field(std::string& out, std::string_view key, std::optional<std::uint16_t> value);
void serialize_bool_field(std::string& out, std::string_view key, bool value);

// One track as a compact JSON object, keys in field order, absent optionals as null.
void serialize_track(std::string& out, const Track& track);
std::string track_to_json_text(const Track& track);
// A JSON array of tracks, e.g. a command's result (hand it to ipc::Reply::json_text).
void serialize_tracks(std::string& out, std::span<const Track> tracks);
std::string tracks_to_json_text(std::span<const Track> tracks);

// The same object as a JSON value, for payloads built as Json (events). Dumped with dump_json, it
// gives the same text as track_to_json_text (for texts that are valid UTF-8).
Json track_to_json(const Track& track);
Json tracks_to_json(std::span<const Track> tracks);

// A list of texts as its JSON array text: the form of the `artists` and `genres` columns.
std::string string_list_to_json_text(std::span<const std::string> items);

// ---- JSON reader -------------------------------------------------------------------------------
// From a JSON object (keys exact, unknown keys skipped, optionals missing or null = absent) or a JSON
// array of the fourteen values in field order. Failures throw ipc::JsonFormError with texts such as
// "missing field `title`", "invalid type: floating point `215.0`, expected u32",
// "invalid length 3, expected struct Track with 14 elements".
Track track_from_json(const Json& value);

// The JSON array text of every row of a statement over `tracks`, written straight from its columns:
// byte for byte what serialize_tracks writes for the tracks TrackRowReader reads from the same rows,
// and the same error for the first row that does not decode, with no Track in between.
//   std::string out;
//   TrackJsonWriter writer(statement, out);                  // writes "["
//   while (<a row stepped>) if (auto r = writer.row(); !r) <fail: `out` holds a part, drop it>;
//   writer.close();                                          // writes "]"; `out` is complete
// `out` has its final size after close() or once the writer is gone; not before.
class TrackJsonWriter {
 public:
  TrackJsonWriter(sqlite3_stmt* statement, std::string& out);
  ~TrackJsonWriter();
  TrackJsonWriter(const TrackJsonWriter&) = delete;
  TrackJsonWriter& operator=(const TrackJsonWriter&) = delete;
  // The current row of the stepped statement, as one more object of the array.
  Result<void> row();
  void close();

 private:
  class Buffer;
  sqlite3_stmt* statement_;
  std::array<int, 14> columns_;
  std::unique_ptr<Buffer> buffer_;
  bool first_ = true;
};

}  // namespace orvale

// Lets a command read a Track argument: ctx.arguments().required<Track>("track").
template <>
struct orvale::ipc::JsonRead<orvale::Track> {
  static orvale::Track read(const orvale::Json& value) { return orvale::track_from_json(value); }
};
