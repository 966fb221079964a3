// The library's JSON text written straight from the rows of `SELECT * FROM tracks`: the command that
// answers with the whole library spends its time here, so nothing is built per row but the text
// itself. Every column is checked exactly as TrackRowReader checks it (same order, same errors), and
// every value is written exactly as serialize_track writes the value read from it; where the column's
// text is not already in that form (bytes that are not UTF-8, a list column written by another
// program), the value goes through the general reader and writer instead.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "libs/track/json_string_list.h"
#include "libs/track/track.h"
#include "libs/track/track_rows.h"
#include "libs/utils/text.h"

namespace orvale {
namespace {

using namespace track_rows;

// Bytes written as they are inside a JSON string: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Eight bytes that are all PLAIN (no byte above 0x7F, below 0x20, '"' or '\\').
inline bool all_plain(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (w - ones * 0x20) & ~w;
  return ((w | below_space) & highs) == 0 && !has_zero(w ^ (ones * '"')) && !has_zero(w ^ (ones * '\\'));
}

// The escape serialize_string writes for an ASCII byte that is not PLAIN.
inline char* write_escape(char* p, unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '"':
      *p++ = '"';
      break;
    case '\\':
      *p++ = '\\';
      break;
    case '\b':
      *p++ = 'b';
      break;
    case '\t':
      *p++ = 't';
      break;
    case '\n':
      *p++ = 'n';
      break;
    case '\f':
      *p++ = 'f';
      break;
    case '\r':
      *p++ = 'r';
      break;
    default:
      std::memcpy(p, "u00", 3);
      p[3] = HEX[c >> 4];
      p[4] = HEX[c & 0xF];
      p += 5;
  }
  return p;
}

// The key of each field with what comes before it in the object.
constexpr std::array<std::string_view, FIELD_COUNT> KEYS = {
    "{\"id\":",       ",\"path\":",    ",\"title\":",   ",\"album\":",         ",\"album_artist\":",
    ",\"artists\":",  ",\"genres\":",  ",\"year\":",    ",\"duration\":",      ",\"track_no\":",
    ",\"track_of\":", ",\"disk_no\":", ",\"disk_of\":", ",\"is_compilation\":"};

constexpr std::size_t LONGEST_KEY = [] {
  std::size_t longest = 0;
  for (auto key : KEYS) longest = std::max(longest, key.size());
  return longest;
}();

}  // namespace

class TrackJsonWriter::Buffer {
 public:
  // Works in the whole capacity of `out` (grown by doubling), whose size is the text's from finish().
  explicit Buffer(std::string& out) : out_(out), used_(out.size()) {
    out_.resize(std::max(out_.capacity(), used_ + 4096));
  }
  ~Buffer() { finish(); }
  void finish() {
    if (!finished_) out_.resize(used_);
    finished_ = true;
  }

  // Room for `n` more bytes from the returned position; give the new end to advance().
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) out_.resize(std::max(out_.size() * 2, used_ + n));
    return out_.data() + used_;
  }
  void advance(char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  void append(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    advance(p + text.size());
  }
  std::size_t size() const { return used_; }
  void truncate(std::size_t size) { used_ = size; }

 private:
  std::string& out_;
  std::size_t used_;
  bool finished_ = false;
};

TrackJsonWriter::TrackJsonWriter(sqlite3_stmt* statement, std::string& out)
    : statement_(statement), columns_(column_map(statement)), buffer_(std::make_unique<Buffer>(out)) {
  buffer_->append("[");
}

TrackJsonWriter::~TrackJsonWriter() = default;

void TrackJsonWriter::close() {
  buffer_->append("]");
  buffer_->finish();
}

namespace {

// Writes `text` as a JSON string when it is UTF-8 (false, nothing written, when it is not).
bool write_utf8_string(char*& out, const unsigned char* s, std::size_t n) {
  const unsigned char* const end = s + n;
  char* p = out;
  *p++ = '"';
  while (s != end) {
    while (end - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, 8);
      if (!all_plain(w)) break;
      std::memcpy(p, s, 8);
      s += 8;
      p += 8;
    }
    while (s != end && PLAIN[*s]) *p++ = static_cast<char>(*s++);
    if (s == end) break;
    const unsigned char c = *s;
    if (c < 0x80) {
      p = write_escape(p, c);
      ++s;
      continue;
    }
    std::size_t bad;
    const std::size_t length = utils::utf8_multibyte_length(s, end, bad);
    if (!length) return false;
    std::memcpy(p, s, length);
    p += length;
    s += length;
  }
  *p++ = '"';
  out = p;
  return true;
}

// True when `text` (a list column's) is exactly what serialize_string_list writes for the list it
// holds: no blanks, and in its strings only PLAIN bytes, UTF-8 sequences and the escapes that
// serialize_string writes (\" \\ \b \t \n \f \r, else \u00xx in lower-case hex below U+0020).
bool is_written_list(const unsigned char* s, std::size_t n) {
  if (n < 2 || s[0] != '[' || s[n - 1] != ']') return false;
  const unsigned char* p = s + 1;
  const unsigned char* const end = s + n - 1;  // the closing bracket
  const auto lower_hex = [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  while (p != end) {
    if (*p++ != '"') return false;
    for (;;) {
      while (p != end && PLAIN[*p]) ++p;
      if (p == end) return false;
      const unsigned char c = *p;
      if (c == '"') {
        ++p;
        break;
      }
      if (c == '\\') {
        if (end - p < 2) return false;
        switch (p[1]) {
          case '"':
          case '\\':
          case 'b':
          case 't':
          case 'n':
          case 'f':
          case 'r':
            p += 2;
            continue;
          case 'u':
            break;
          default:
            return false;
        }
        if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1') || !lower_hex(p[5])) return false;
        const int code = (p[4] - '0') * 16 + (p[5] <= '9' ? p[5] - '0' : p[5] - 'a' + 10);
        if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
        p += 6;
        continue;
      }
      if (c < 0x80) return false;  // a raw control character
      std::size_t bad;
      const std::size_t length = utils::utf8_multibyte_length(p, end, bad);
      if (!length) return false;
      p += length;
    }
    if (p == end) break;
    if (*p++ != ',' || p == end) return false;
  }
  return true;
}

}  // namespace

Result<void> TrackJsonWriter::row() {
  Buffer& b = *buffer_;
  const std::size_t start = b.size();
  const auto fail = [&](AppError error) -> Result<void> {
    b.truncate(start);
    return error;
  };
  const auto key = [&](std::size_t field) {
    char* p = b.room(LONGEST_KEY + 1);
    if (field == F_ID && !first_) *p++ = ',';
    std::memcpy(p, KEYS[field].data(), KEYS[field].size());
    b.advance(p + KEYS[field].size());
  };
  const auto text = [&](int c) {
    const auto* data = sqlite3_column_text(statement_, c);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, c));
    return std::pair<const unsigned char*, std::size_t>(data ? data : reinterpret_cast<const unsigned char*>(""),
                                                        data ? size : 0);
  };
  // An integer in [0, max]; NULL allowed (written as null) when `nullable`.
  const auto integer = [&](std::size_t field, int c, std::uint64_t max, const char* type_name,
                           bool nullable) -> std::optional<AppError> {
    const int type = sqlite3_column_type(statement_, c);
    if (type == SQLITE_NULL && nullable) {
      b.append("null");
      return std::nullopt;
    }
    if (type != SQLITE_INTEGER) return mismatch(field, nullable ? "INTEGER or NULL" : "INTEGER", type);
    const sqlite3_int64 n = sqlite3_column_int64(statement_, c);
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return decode_failure(field, "integer " + std::to_string(n) + " out of range for " + type_name);
    char* p = b.room(24);
    b.advance(std::to_chars(p, p + 24, static_cast<std::uint64_t>(n)).ptr);
    return std::nullopt;
  };

  for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
    const int c = columns_[field];
    if (c < 0) return fail(missing_column(field));
    key(field);
    switch (field) {
      case F_ID:
      case F_PATH:
      case F_TITLE:
      case F_ALBUM:
      case F_ALBUM_ARTIST: {
        const int type = sqlite3_column_type(statement_, c);
        if (type != SQLITE_TEXT) return fail(mismatch(field, "TEXT", type));
        const auto [data, size] = text(c);
        char* p = b.room(size * 6 + 2);
        if (!write_utf8_string(p, data, size)) {
          std::string lossy;
          serialize_string(lossy, std::string_view(reinterpret_cast<const char*>(data), size));
          b.append(lossy);
        } else {
          b.advance(p);
        }
        break;
      }
      case F_ARTISTS:
      case F_GENRES: {
        const int type = sqlite3_column_type(statement_, c);
        if (type != SQLITE_TEXT) return fail(mismatch(field, "TEXT", type));
        const auto [data, size] = text(c);
        if (is_written_list(data, size)) {
          b.append(std::string_view(reinterpret_cast<const char*>(data), size));
          break;
        }
        std::vector<std::string> items;
        if (!read_json_string_list(std::string_view(reinterpret_cast<const char*>(data), size), items))
          return fail(decode_failure(field, "expected a JSON array of strings"));
        std::string written;
        serialize_string_list(written, items);
        b.append(written);
        break;
      }
      case F_YEAR:
        if (auto e = integer(field, c, std::numeric_limits<std::uint16_t>::max(), "u16", true)) return fail(*e);
        break;
      case F_DURATION:
        if (auto e = integer(field, c, std::numeric_limits<std::uint32_t>::max(), "u32", false)) return fail(*e);
        break;
      case F_TRACK_NO:
      case F_TRACK_OF:
      case F_DISK_NO:
      case F_DISK_OF:
        if (auto e = integer(field, c, std::numeric_limits<std::uint32_t>::max(), "u32", true)) return fail(*e);
        break;
      case F_IS_COMPILATION: {
        const int type = sqlite3_column_type(statement_, c);
        if (type != SQLITE_INTEGER) return fail(mismatch(field, "INTEGER", type));
        b.append(sqlite3_column_int64(statement_, c) != 0 ? "true}" : "false}");
        break;
      }
    }
  }
  first_ = false;
  return {};
}

}  // namespace orvale
