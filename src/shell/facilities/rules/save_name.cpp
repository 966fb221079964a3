#include "shell/facilities/rules/save_name.h"

namespace orvale::shell::rules {

std::string with_extension_if_none(std::string_view path, std::string_view extension) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string out(path);
  if (name.empty() || extension.empty()) return out;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    out += '.';
    out += extension;
  } else if (dot + 1 == name.size()) {
    out += extension;
  }
  return out;
}

}  // namespace orvale::shell::rules
