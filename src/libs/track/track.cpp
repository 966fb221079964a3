/*
 * Writes Track records as compact JSON text by appending escaped strings, numbers and nulls in
 * field order, builds the same object as a Json value for event payloads, and reads a Track back
 * from a Json object or a fourteen-element array. Every field writer goes through begin_field,
 * which picks the leading comma from the last character of `out`, so an object must be opened with
 * "{" before its first field. Reading maps each key or array position to a field index of
 * TRACK_FIELDS and hands the value to read_json_field, where the JsonRead readers report wrong
 * types.
 */
#include "libs/track/track.h"

#include <bitset>
#include <charconv>

#include "libs/track/track_rows.h"
#include "libs/utils/text.h"

namespace orvale {

namespace {

using namespace track_rows;

// The fields a JSON object may leave out. They stay std::nullopt when absent; any other field that
// is absent makes track_from_object throw.
bool is_optional(std::size_t field) {
  return field == F_YEAR || field == F_TRACK_NO || field == F_TRACK_OF || field == F_DISK_NO || field == F_DISK_OF;
}

// A linear search over the fourteen names with exact, case-sensitive matching. The index is also
// the field's position in the array form, and an unknown key gives none.
std::optional<std::size_t> field_index(std::string_view name) {
  for (std::size_t i = 0; i < FIELD_COUNT; ++i)
    if (TRACK_FIELDS[i] == name) return i;
  return std::nullopt;
}

void escape_into(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (char ch : text) {
    // The cast to unsigned char makes bytes of 0x80 and above compare above 0x20. As a signed char
    // they would be negative and would be escaped as control characters.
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
  // The largest uint64 has 20 digits, so 24 bytes always suffice. std::to_chars cannot fail here,
  // which is why `ec` is never looked at.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

void begin_field(std::string& out, std::string_view key) {
  // A comma goes first unless `out` is empty or ends with "{". A previous value never ends in "{":
  // it ends in a quote, a digit, "]", "null", "true" or "false".
  if (out.empty() || out.back() != '{') out += ',';
  serialize_string(out, key);
  out += ':';
}

// ---- reading JSON ----

void read_json_field(Track& t, std::size_t field, const Json& v) {
  using ipc::JsonRead;
  // The cases follow the TRACK_FIELDS order, so a reordering there must be repeated here. An index
  // outside 0 to 13 matches no case and changes nothing.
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

// Keys must match exactly, and unknown keys are skipped. A known key given twice throws even when
// both values are equal. After the loop, the first required field in field order that was not seen
// is reported; for example {"id":"x"} fails with "missing field `path`".
Track track_from_object(const Json& object) {
  Track t;
  std::bitset<FIELD_COUNT> seen;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto field = field_index(it.key());
    if (!field) continue;
    // The duplicate check comes before the read, so a repeated key throws before its second value
    // is read.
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
  // The values are read by position before the length is checked. So a type error in the first
  // fourteen elements is reported ahead of a wrong length. A 3-element array with good values
  // fails with "invalid length 3"; a 15-element array has its first fourteen values read and then
  // fails.
  for (std::size_t i = 0; i < n && i < FIELD_COUNT; ++i) read_json_field(t, i, array[i]);
  if (n < FIELD_COUNT)
    throw ipc::JsonFormError("invalid length " + std::to_string(n) + ", expected struct Track with 14 elements");
  if (n > FIELD_COUNT)
    throw ipc::JsonFormError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
  return t;
}

}  // namespace

// ---- writer ----

void serialize_string(std::string& out, std::string_view text) {
  out += '"';
  // Text that is not UTF-8 is replaced by utils::utf8_lossy before escaping, so the output stays
  // valid JSON even for arbitrary bytes.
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
  // The reservation of 320 bytes per track is only a size guess to cut reallocations; it does not
  // limit the output.
  out.reserve(tracks.size() * 320);
  serialize_tracks(out, tracks);
  return out;
}

Json track_to_json(const Track& t) {
  // An absent optional becomes Json null, matching the "null" that serialize_optional_u32_field
  // and serialize_year_field write.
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
  // Only objects and arrays are accepted; any other JSON type is handed to
  // ipc::throw_invalid_type.
  if (value.is_object()) return track_from_object(value);
  if (value.is_array()) return track_from_array(value);
  ipc::throw_invalid_type(value, "struct Track");
}

}  // namespace orvale
