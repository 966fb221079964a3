// The settings file's TOML form: our own exact writer, and the reader over toml++.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "libs/config/config.h"

namespace orvale::config {

// The whole file text: one "key = value" line per key in record order, nothing else. An absent
// ui_accent_color or audio_playback_rate writes no line.
std::string write_config_toml(const Config& config);

// A text as a TOML string: a basic string when plain, a literal one when it holds a backslash or a
// double quote (so C:\Music stays readable), a multi-line or escaped form otherwise.
std::string toml_string(std::string_view text);

// The record from the file's bytes: they must be UTF-8 (a leading byte-order mark is dropped) and
// TOML; known keys must have their type, enumeration values must name a variant, floats must be finite
// and within the 32-bit range. Unknown keys are skipped, missing keys take their defaults.
ReadResult<Config> read_config_toml(std::string_view bytes);

// The file's whole bytes. A missing or unreadable file is a failure with the system's text.
ReadResult<std::string> read_config_bytes(const std::filesystem::path& path);

// Reads the file at `path` and hands its bytes to read_config_toml. A missing or unreadable file is a failure.
ReadResult<Config> load_config(const std::filesystem::path& path);

}  // namespace orvale::config
