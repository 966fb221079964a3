/*
 * Writes and reads the settings file as TOML. write_config_toml emits one line per key, using
 * toml_string for text, float_toml_text for floats and folders_text for the folder list. Reading
 * checks UTF-8, drops a byte-order mark and parses with toml++. config_from_table then starts from
 * the defaults, and TableReader overwrites each present key or throws Fault on a wrong type or
 * value. read_config_toml turns both Fault and parse errors into failure text. read_config_bytes
 * reads the file with POSIX calls.
 */
#include "libs/config/toml_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <toml++/toml.h>

#include "libs/config/float_text.h"
#include "libs/utils/text.h"

namespace orvale::config {
namespace {

// ---- writing ----

enum class StringStyle { OnelineSingle, OnelineTriple, NewlineTriple };

std::string escaped_string(std::string_view text, StringStyle style) {
  const bool multiline = style == StringStyle::NewlineTriple;
  std::string out = multiline ? "\"\"\"\n" : "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += multiline ? "\n" : "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c <= 0x1f || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += multiline ? "\"\"\"" : "\"";
  return out;
}

void write_key(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" = ").append(value).push_back('\n');
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

// Zero or one folder stays on one line. Two or more are written one per line, each indented four
// spaces and followed by a trailing comma, which TOML arrays allow.
std::string folders_text(const std::vector<std::string>& folders) {
  if (folders.empty()) return "[]";
  if (folders.size() == 1) return "[" + toml_string(folders[0]) + "]";
  std::string out = "[\n";
  for (const auto& folder : folders) out += "    " + toml_string(folder) + ",\n";
  out += "]";
  return out;
}

// ---- reading ----

// Thrown inside the reader only; becomes the failure's description.
struct Fault {
  std::string text;
};

// Renders a node for error messages. String quotes and backslashes are escaped, and floats are
// printed with %.17g so the whole double shows. Any type not listed, such as dates and times, is
// reported as datetime.
std::string describe_node(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: {
      std::string out = "string \"";
      for (char c : node.as_string()->get()) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      return out + "\"";
    }
    case toml::node_type::integer:
      return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", node.as_floating_point()->get());
      return std::string("floating point `") + buf + "`";
    }
    case toml::node_type::boolean:
      return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    default:
      return "datetime";
  }
}

// Being noreturn lets float_of leave value unset on its last branch.
[[noreturn]] void wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
  throw Fault{"invalid type: " + describe_node(node) + ", expected " + std::string(expected) + " for key `" +
              std::string(key) + "`"};
}

// Each reader leaves its output untouched when the key is absent, so defaults survive. A present
// key of the wrong type throws Fault naming that key.
class TableReader {
 public:
  explicit TableReader(const toml::table& table) : table_(table) {}

  void text(std::string_view key, std::string& out) const {
    if (const auto* node = table_.get(key)) out = string_of(key, *node, "a string");
  }
  void optional_text(std::string_view key, std::optional<std::string>& out) const {
    if (const auto* node = table_.get(key)) out = string_of(key, *node, "a string");
  }
  void number(std::string_view key, float& out) const {
    if (const auto* node = table_.get(key)) out = float_of(key, *node);
  }
  void optional_number(std::string_view key, std::optional<float>& out) const {
    if (const auto* node = table_.get(key)) out = float_of(key, *node);
  }
  void flag(std::string_view key, bool& out) const {
    if (const auto* node = table_.get(key)) {
      if (!node->is_boolean()) wrong_type(key, *node, "a boolean");
      out = node->as_boolean()->get();
    }
  }
  template <typename E>
  void variant(std::string_view key, E& out) const {
    if (const auto* node = table_.get(key)) {
      const std::string& name = string_of(key, *node, "a variant name");
      auto v = parse_variant<E>(name);
      if (!v) throw Fault{unknown_variant_text<E>(name) + " for key `" + std::string(key) + "`"};
      out = *v;
    }
  }
  // A bad element reports the array's key. The list is built locally and moved in only after every
  // element has been read.
  void folders(std::string_view key, std::vector<std::string>& out) const {
    const auto* node = table_.get(key);
    if (!node) return;
    if (!node->is_array()) wrong_type(key, *node, "a sequence");
    std::vector<std::string> folders;
    for (const auto& item : *node->as_array()) folders.push_back(string_of(key, item, "path string"));
    out = std::move(folders);
  }

 private:
  // Returns a reference into the table, which lives until config_from_table returns; callers copy
  // it into the record.
  static const std::string& string_of(std::string_view key, const toml::node& node, std::string_view expected) {
    if (!node.is_string()) wrong_type(key, node, expected);
    return node.as_string()->get();
  }
  // Accepts TOML floats and integers. The range check uses the double, and an integer is then
  // converted straight from its 64-bit value. Example: audio_volume = inf has no finite nearest
  // float and fails as an invalid value; audio_volume = 1 passes and returns 1.0f.
  static float float_of(std::string_view key, const toml::node& node) {
    double value;
    if (node.is_floating_point()) {
      value = node.as_floating_point()->get();
    } else if (node.is_integer()) {
      value = static_cast<double>(node.as_integer()->get());
    } else {
      wrong_type(key, node, "f32");
    }
    auto f = nearest_finite_float(value);
    if (!f)
      throw Fault{"invalid value: " + describe_node(node) + ", expected a finite f32 for key `" + std::string(key) +
                  "`"};
    // An integer goes to the nearest float directly, not through a double's rounding first.
    if (node.is_integer()) return static_cast<float>(node.as_integer()->get());
    return *f;
  }

  const toml::table& table_;
};

// Keys are read in record order, and the first Fault ends the read with no partial record.
Config config_from_table(const toml::table& table) {
  TableReader r(table);
  Config c = default_config();
  r.text("language", c.language);
  r.text("theme", c.theme);
  r.optional_text("ui_accent_color", c.ui_accent_color);
  r.number("audio_volume", c.audio_volume);
  r.optional_number("audio_playback_rate", c.audio_playback_rate);
  r.flag("audio_follow_playing_track", c.audio_follow_playing_track);
  r.flag("audio_muted", c.audio_muted);
  r.flag("audio_shuffle", c.audio_shuffle);
  r.variant("audio_repeat", c.audio_repeat);
  r.flag("audio_stream_server", c.audio_stream_server);
  r.variant("default_view", c.default_view);
  r.variant("library_sort_by", c.library_sort_by);
  r.variant("library_sort_order", c.library_sort_order);
  r.folders("library_folders", c.library_folders);
  r.flag("library_autorefresh", c.library_autorefresh);
  r.flag("sleepblocker", c.sleepblocker);
  r.flag("auto_update_checker", c.auto_update_checker);
  r.flag("notifications", c.notifications);
  r.variant("track_view_density", c.track_view_density);
  r.flag("wayland_compat", c.wayland_compat);
  r.flag("menu_bar_visible", c.menu_bar_visible);
  return c;
}

}  // namespace

// Example: C:\Music holds a backslash and no quotes, so it becomes 'C:\Music'. Rock prefers
// nothing, so it becomes "Rock". it's C:\x holds one single quote, so it moves to '''it's C:\x'''.
std::string toml_string(std::string_view text) {
  // The first style that can carry the text unchanged: literal strings have no escapes, so they can
  // hold neither control characters (tab aside) nor a run of three single quotes, nor end in one.
  StringStyle style = StringStyle::OnelineSingle;
  int max_singles = 0;
  int singles = 0;
  bool prefer_literal = false;
  bool can_be_literal = true;
  for (unsigned char c : text) {
    if (can_be_literal) {
      if (c == '\'') {
        // A run of three single quotes would close a ''' string.
        if (++singles >= 3) can_be_literal = false;
      } else {
        max_singles = std::max(max_singles, singles);
        singles = 0;
      }
      if (c == '\t') {
      } else if (c == '"' || c == '\\') {
        prefer_literal = true;
      } else if (c == '\n') {
        style = StringStyle::NewlineTriple;
      } else if (c <= 0x1f || c == 0x7f) {
        can_be_literal = false;
      }
    } else if (c == '\n') {
      style = StringStyle::NewlineTriple;
    }
  }
  // A trailing quote would merge with the closing delimiter, as in C:\it' which therefore falls
  // back to "C:\\it'".
  if (singles > 0 && !text.empty() && text.back() == '\'') can_be_literal = false;
  if (!prefer_literal || !can_be_literal) return escaped_string(text, style);
  max_singles = std::max(max_singles, singles);
  // A single-quoted literal cannot hold a single quote at all.
  if (style == StringStyle::OnelineSingle && max_singles >= 1) style = StringStyle::OnelineTriple;
  switch (style) {
    case StringStyle::OnelineSingle:
      return "'" + std::string(text) + "'";
    case StringStyle::OnelineTriple:
      return "'''" + std::string(text) + "'''";
    case StringStyle::NewlineTriple:
      return "'''\n" + std::string(text) + "'''";
  }
  return {};
}

// Keys are written in the order config_from_table reads them. load_or_replace_config compares the
// file byte for byte with this output, so any change here also changes which files get rewritten
// at start-up.
std::string write_config_toml(const Config& c) {
  std::string out;
  write_key(out, "language", toml_string(c.language));
  write_key(out, "theme", toml_string(c.theme));
  if (c.ui_accent_color) write_key(out, "ui_accent_color", toml_string(*c.ui_accent_color));
  write_key(out, "audio_volume", float_toml_text(c.audio_volume));
  if (c.audio_playback_rate) write_key(out, "audio_playback_rate", float_toml_text(*c.audio_playback_rate));
  write_key(out, "audio_follow_playing_track", bool_text(c.audio_follow_playing_track));
  write_key(out, "audio_muted", bool_text(c.audio_muted));
  write_key(out, "audio_shuffle", bool_text(c.audio_shuffle));
  write_key(out, "audio_repeat", toml_string(variant_name(c.audio_repeat)));
  write_key(out, "audio_stream_server", bool_text(c.audio_stream_server));
  write_key(out, "default_view", toml_string(variant_name(c.default_view)));
  write_key(out, "library_sort_by", toml_string(variant_name(c.library_sort_by)));
  write_key(out, "library_sort_order", toml_string(variant_name(c.library_sort_order)));
  write_key(out, "library_folders", folders_text(c.library_folders));
  write_key(out, "library_autorefresh", bool_text(c.library_autorefresh));
  write_key(out, "sleepblocker", bool_text(c.sleepblocker));
  write_key(out, "auto_update_checker", bool_text(c.auto_update_checker));
  write_key(out, "notifications", bool_text(c.notifications));
  write_key(out, "track_view_density", toml_string(variant_name(c.track_view_density)));
  write_key(out, "wayland_compat", bool_text(c.wayland_compat));
  write_key(out, "menu_bar_visible", bool_text(c.menu_bar_visible));
  return out;
}

// UTF-8 is checked before parsing. The size test guards the three-byte mark comparison. An empty
// file parses as an empty table and yields the defaults.
ReadResult<Config> read_config_toml(std::string_view bytes) {
  if (!utils::is_valid_utf8(bytes)) return ReadResult<Config>::failure("stream did not contain valid UTF-8");
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  try {
    toml::table table = toml::parse(bytes);
    return config_from_table(table);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return ReadResult<Config>::failure("TOML parse error at line " + std::to_string(at.line) + ", column " +
                                       std::to_string(at.column) + ": " + std::string(e.description()));
  } catch (const Fault& f) {
    return ReadResult<Config>::failure(f.text);
  }
}

// O_CLOEXEC keeps the descriptor out of spawned processes. The file is read in 16 KiB chunks until
// read returns 0, and EINTR retries the read. errno is saved before close, which may change it.
ReadResult<std::string> read_config_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult<std::string>::failure(std::strerror(errno));
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return ReadResult<std::string>::failure(std::strerror(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Both open and read failures carry the system's text.
ReadResult<Config> load_config(const std::filesystem::path& path) {
  auto bytes = read_config_bytes(path);
  if (!bytes.ok()) return ReadResult<Config>::failure(bytes.description());
  return read_config_toml(bytes.value());
}

}  // namespace orvale::config
