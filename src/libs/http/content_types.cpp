/*
 * Searches STREAM_CONTENT_TYPES in order; an unlisted or upper-case extension gives nullopt.
 */
#include "libs/http/content_types.h"

namespace orvale::http {

std::optional<std::string_view> audio_content_type(std::string_view lower_extension) {
  for (const auto& [ext, type] : STREAM_CONTENT_TYPES) {
    if (ext == lower_extension) return type;
  }
  return std::nullopt;
}

}  // namespace orvale::http
