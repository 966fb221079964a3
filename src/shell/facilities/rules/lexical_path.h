// The `path` facility's answers, worked out on the text of a path alone: nothing here looks at the
// file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"

namespace orvale::shell::rules {

// Lexical normalisation: "." and empty components dropped, ".." removes the component before it
// (never climbing above the root; kept at the front of a relative path); "" becomes ".".
std::string normalize_path(std::string_view path);
// Joins the parts (an absolute part starts again from itself) and normalises the result.
std::string join_paths(const std::vector<std::string>& parts);
Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_basename(std::string_view path, const std::optional<std::string>& ext);
Result<std::string> path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

}  // namespace orvale::shell::rules
