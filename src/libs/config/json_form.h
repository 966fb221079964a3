// The settings' JSON forms: the compact text the page receives, and the reader of the object it sends.
#pragma once

#include <string>

#include "libs/config/config.h"
#include "libs/ipc/args.h"
#include "libs/ipc/json.h"

namespace orvale::config {

// One line, no white space, all 21 keys in record order; absent optionals and non-finite floats are null.
std::string config_to_json(const Config& config);

// The record from the page's object. Text keys need strings, float keys any finite number within the
// 32-bit range, booleans true or false, enumeration keys a variant's exact name, library_folders an
// array of strings; ui_accent_color and audio_playback_rate also take null (absent). Unknown keys are
// skipped; missing keys take their defaults (so {} is the record of defaults).
ReadResult<Config> read_config_json(const Json& value);

}  // namespace orvale::config

namespace orvale::ipc {

// Command arguments of these types read with the descriptions of read_config_json, so a call's
// refusal reads "invalid args `config` for command `set_config`: unknown variant `Twice`, ...".
template <>
struct JsonRead<config::Config> {
  static config::Config read(const Json& v);
};

// A variant from a JSON string holding its exact name (the argument `defaultView` of default-view's `set`).
template <typename E>
E read_config_variant(const Json& v);

template <typename E>
struct JsonRead<E, std::enable_if_t<std::is_same_v<E, config::SortBy> || std::is_same_v<E, config::SortOrder> ||
                                    std::is_same_v<E, config::DefaultView> ||
                                    std::is_same_v<E, config::TrackViewDensity> || std::is_same_v<E, config::Repeat>>> {
  static E read(const Json& v) { return read_config_variant<E>(v); }
};

}  // namespace orvale::ipc
