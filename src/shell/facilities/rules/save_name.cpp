/*
 * Makes a save path's file name end in the given extension, comparing any existing ending without
 * regard to case. Only the text after the last slash counts as the name, and the name must be
 * longer than the ending for the ending to count as present.
 */
#include "shell/facilities/rules/save_name.h"

#include "libs/utils/text.h"

namespace orvale::shell::rules {

std::string with_extension(std::string_view path, std::string_view extension) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string out(path);
  // A path ending in "/" has an empty name, and it is returned unchanged, as is any path when the
  // extension is empty.
  if (name.empty() || extension.empty()) return out;
  const std::string ending = "." + std::string(extension);
  const bool has_it =
      name.size() > ending.size() && utils::ascii_lower(name.substr(name.size() - ending.size())) == ending;
  if (has_it) {
    out.replace(out.size() - ending.size(), ending.size(), ending);
  } else {
    out += ending;
  }
  return out;
}

}  // namespace orvale::shell::rules
