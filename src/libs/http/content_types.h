// File extensions and the content types the loopback origins send for them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libs/utils/extensions.h"
#include "libs/utils/text.h"

namespace orvale::http {

// Lower-cased audio extension -> content type, searched in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> STREAM_CONTENT_TYPES{{
    {"mp3", "audio/mpeg"},
    {"aac", "audio/aac"},
    {"m4a", "audio/mp4"},
    {"3gp", "audio/3gpp"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/opus"},
    {"flac", "audio/flac"},
    {"weba", "audio/webm"},
}};

// Every audio extension the library takes has its content type, and no other.
constexpr bool stream_types_cover_the_library() {
  if (STREAM_CONTENT_TYPES.size() != utils::SUPPORTED_EXTENSIONS.size()) return false;
  for (std::size_t i = 0; i < STREAM_CONTENT_TYPES.size(); ++i)
    if (STREAM_CONTENT_TYPES[i].first != utils::SUPPORTED_EXTENSIONS[i]) return false;
  return true;
}
static_assert(stream_types_cover_the_library());

// Lower-cased cover-image extension -> content type.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> IMAGE_CONTENT_TYPES{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
}};

// The path's extension, ASCII lower-cased (utils::lower_case_extension). Every extension of the
// tables above is ASCII without "i" or "k", the only letters whose full Unicode lower-casing can reach
// ASCII from outside it, so this matches them as full lower-casing would.
using utils::ascii_lower;
using utils::lower_case_extension;

// The audio content type of a lower-cased extension, from STREAM_CONTENT_TYPES.
std::optional<std::string_view> audio_content_type(std::string_view lower_extension);

}  // namespace orvale::http
