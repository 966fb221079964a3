/*
 * Converts the settings record to and from JSON. Writing builds the compact object by hand, key by
 * key in record order, and routes floats through float_json_text and strings through json_text.
 * Reading starts from default_config and overwrites only the keys present, each through a JsonRead
 * reader or a local helper. read_config_json turns a JsonFormError into a failure result.
 * JsonRead<Config>::read lets the same error propagate to the command-argument layer. Enumeration
 * reading is one template, defined and instantiated here for the five settings enumerations.
 */
#include "libs/config/json_form.h"

#include <cmath>

#include "libs/config/float_text.h"

namespace orvale::config {
namespace {

using ipc::JsonFormError;
using ipc::JsonRead;

// Quotes and escapes a string by dumping a Json string value, so plain text and variant names
// share the library's escaping.
std::string json_text(const std::string& s) { return dump_json(Json(s)); }

// The argument's value is ignored; only its type picks the overload. read_config_variant calls it
// with E{} to name the enumeration in "expected enum ..." messages.
std::string enum_type_name(SortBy) { return "SortBy"; }
std::string enum_type_name(SortOrder) { return "SortOrder"; }
std::string enum_type_name(DefaultView) { return "DefaultView"; }
std::string enum_type_name(TrackViewDensity) { return "TrackViewDensity"; }
std::string enum_type_name(Repeat) { return "Repeat"; }

// The type check comes first, so a string or boolean fails as an invalid type rather than an
// invalid value. The range check runs on the double for every number, integers included: 1e39 lies
// beyond the 32-bit range, so it fails with "expected a finite f32".
float read_float(const Json& v) {
  if (!v.is_number()) ipc::throw_invalid_type(v, "f32");
  auto f = nearest_finite_float(v.get<double>());
  if (!f) throw JsonFormError("invalid value: " + ipc::describe_unexpected(v) + ", expected a finite f32");
  // Integers go to the nearest float directly, not through a double's rounding first.
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  return *f;
}

// One non-string element rejects the whole array. An empty array gives an empty list, and order is
// kept.
std::vector<std::string> read_folders(const Json& v) {
  if (!v.is_array()) ipc::throw_invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) ipc::throw_invalid_type(item, "path string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Starting from the defaults makes {} the default record and lets missing keys keep their
// defaults. Only listed keys are looked up, so unknown keys are never seen. The field helper calls
// its reader only when the key exists, and the first reader that throws ends the read.
Config read_object(const Json& v) {
  if (!v.is_object()) ipc::throw_invalid_type(v, "struct Config");
  Config c = default_config();
  auto field = [&](const char* key, auto read) {
    auto it = v.find(key);
    if (it != v.end()) read(*it);
  };
  field("language", [&](const Json& x) { c.language = JsonRead<std::string>::read(x); });
  field("theme", [&](const Json& x) { c.theme = JsonRead<std::string>::read(x); });
  field("ui_accent_color", [&](const Json& x) { c.ui_accent_color = JsonRead<std::optional<std::string>>::read(x); });
  field("audio_volume", [&](const Json& x) { c.audio_volume = read_float(x); });
  field("audio_playback_rate", [&](const Json& x) {
    // Null clears the rate; any other value must pass read_float.
    c.audio_playback_rate = x.is_null() ? std::nullopt : std::optional<float>(read_float(x));
  });
  field("audio_follow_playing_track", [&](const Json& x) { c.audio_follow_playing_track = JsonRead<bool>::read(x); });
  field("audio_muted", [&](const Json& x) { c.audio_muted = JsonRead<bool>::read(x); });
  field("audio_shuffle", [&](const Json& x) { c.audio_shuffle = JsonRead<bool>::read(x); });
  field("audio_repeat", [&](const Json& x) { c.audio_repeat = JsonRead<Repeat>::read(x); });
  field("audio_stream_server", [&](const Json& x) { c.audio_stream_server = JsonRead<bool>::read(x); });
  field("default_view", [&](const Json& x) { c.default_view = JsonRead<DefaultView>::read(x); });
  field("library_sort_by", [&](const Json& x) { c.library_sort_by = JsonRead<SortBy>::read(x); });
  field("library_sort_order", [&](const Json& x) { c.library_sort_order = JsonRead<SortOrder>::read(x); });
  field("library_folders", [&](const Json& x) { c.library_folders = read_folders(x); });
  field("library_autorefresh", [&](const Json& x) { c.library_autorefresh = JsonRead<bool>::read(x); });
  field("sleepblocker", [&](const Json& x) { c.sleepblocker = JsonRead<bool>::read(x); });
  field("auto_update_checker", [&](const Json& x) { c.auto_update_checker = JsonRead<bool>::read(x); });
  field("notifications", [&](const Json& x) { c.notifications = JsonRead<bool>::read(x); });
  field("track_view_density", [&](const Json& x) { c.track_view_density = JsonRead<TrackViewDensity>::read(x); });
  field("wayland_compat", [&](const Json& x) { c.wayland_compat = JsonRead<bool>::read(x); });
  field("menu_bar_visible", [&](const Json& x) { c.menu_bar_visible = JsonRead<bool>::read(x); });
  return c;
}

}  // namespace

// The object is built as text rather than as a Json object, which fixes key order to record order
// and keeps float_json_text's digits. key() writes a comma only once out holds more than the
// opening brace, which means before every key but the first.
std::string config_to_json(const Config& c) {
  std::string out = "{";
  auto key = [&](const char* name) {
    if (out.size() > 1) out += ",";
    out += "\"";
    out += name;
    out += "\":";
  };
  // The comma operator runs key(name) before the value is appended.
  auto text = [&](const char* name, const std::string& s) { key(name), out += json_text(s); };
  auto flag = [&](const char* name, bool b) { key(name), out += b ? "true" : "false"; };
  auto name_of = [&](const char* name, std::string_view variant) { key(name), out += json_text(std::string(variant)); };

  text("language", c.language);
  text("theme", c.theme);
  // An absent optional is written as the literal null.
  key("ui_accent_color"), out += c.ui_accent_color ? json_text(*c.ui_accent_color) : "null";
  key("audio_volume"), out += float_json_text(c.audio_volume);
  key("audio_playback_rate"), out += c.audio_playback_rate ? float_json_text(*c.audio_playback_rate) : "null";
  flag("audio_follow_playing_track", c.audio_follow_playing_track);
  flag("audio_muted", c.audio_muted);
  flag("audio_shuffle", c.audio_shuffle);
  name_of("audio_repeat", variant_name(c.audio_repeat));
  flag("audio_stream_server", c.audio_stream_server);
  name_of("default_view", variant_name(c.default_view));
  name_of("library_sort_by", variant_name(c.library_sort_by));
  name_of("library_sort_order", variant_name(c.library_sort_order));
  // Folders go through a Json array and dump_json, so each path is escaped the same way as
  // json_text.
  key("library_folders");
  Json folders = Json::array();
  for (const auto& f : c.library_folders) folders.push_back(f);
  out += dump_json(folders);
  flag("library_autorefresh", c.library_autorefresh);
  flag("sleepblocker", c.sleepblocker);
  flag("auto_update_checker", c.auto_update_checker);
  flag("notifications", c.notifications);
  name_of("track_view_density", variant_name(c.track_view_density));
  flag("wayland_compat", c.wayland_compat);
  flag("menu_bar_visible", c.menu_bar_visible);
  out += "}";
  return out;
}

// A JsonFormError raised while reading becomes a failure carrying its text. Exceptions of any
// other type pass through.
ReadResult<Config> read_config_json(const Json& value) {
  try {
    return read_object(value);
  } catch (const JsonFormError& e) {
    return ReadResult<Config>::failure(e.what());
  }
}

}  // namespace orvale::config

namespace orvale::ipc {

// Uses the same reader without catching, so the argument layer can frame the error text itself.
config::Config JsonRead<config::Config>::read(const Json& v) { return config::read_object(v); }

// A non-string fails as an invalid type that names the enumeration. A string must match a variant
// name exactly through parse_variant, otherwise the error is unknown_variant_text.
template <typename E>
E read_config_variant(const Json& v) {
  if (!v.is_string()) throw_invalid_type(v, "enum " + config::enum_type_name(E{}));
  const auto& name = v.get_ref<const std::string&>();
  auto variant = config::parse_variant<E>(name);
  if (!variant) throw JsonFormError(config::unknown_variant_text<E>(name));
  return *variant;
}

// The template body exists only in this file, so the header's JsonRead specialization links only
// for these five types.
template config::SortBy read_config_variant<config::SortBy>(const Json&);
template config::SortOrder read_config_variant<config::SortOrder>(const Json&);
template config::DefaultView read_config_variant<config::DefaultView>(const Json&);
template config::TrackViewDensity read_config_variant<config::TrackViewDensity>(const Json&);
template config::Repeat read_config_variant<config::Repeat>(const Json&);

}  // namespace orvale::ipc
