#include "libs/http/content_types.h"

namespace orvale::http {

std::string_view file_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<std::string_view> audio_content_type(std::string_view lower_extension) {
  for (const auto& [ext, type] : STREAM_CONTENT_TYPES) {
    if (ext == lower_extension) return type;
  }
  return std::nullopt;
}

}  // namespace orvale::http
