/*
 * Takes a path's extension from the last name that path_components gives, and tests it or
 * lower-cases it; both other functions go through path_extension.
 */
#include "libs/utils/extensions.h"

#include <algorithm>

#include "libs/utils/text.h"

namespace orvale::utils {
namespace {

// The last name of a path, or empty when it ends in ".." or has no name (such as "/").
std::string_view file_name(std::string_view path) {
  const auto components = path_components(path);
  if (components.empty()) return {};
  const std::string_view last = components.back();
  // A root path's last component is "/", and ".." names no file, so neither has an extension.
  if (last == "/" || last == "..") return {};
  return last;
}

}  // namespace

std::string_view path_extension(std::string_view path) {
  const std::string_view name = file_name(path);
  const std::size_t dot = name.rfind('.');
  // For "b.tar.gz" the extension is "gz"; for ".mp3" there is none.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  // Bytes that are not UTF-8 give the empty extension, so no list entry matches them.
  if (!is_valid_utf8(extension)) return {};
  return extension;
}

std::string lower_case_extension(std::string_view path) { return ascii_lower(path_extension(path)); }

bool has_supported_extension(std::string_view path, std::span<const std::string_view> extensions) {
  const std::string_view extension = path_extension(path);
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace orvale::utils
