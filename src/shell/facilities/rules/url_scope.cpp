/*
 * Decides whether a URL may be opened, using the opener's allow and deny glob patterns.
 */
#include "shell/facilities/rules/url_scope.h"

#include "shell/core/app_context.h"

namespace orvale::shell::rules {

bool url_in_scope(const Json& scope, std::string_view url) {
  if (!scope.is_object()) return false;
  bool allowed = false;
  for (const auto& entry : scope.value("allow", Json::array()))
    if (entry.is_object() && entry.value("url", "") != "" && glob_match(entry.value("url", ""), url)) allowed = true;
  for (const auto& entry : scope.value("deny", Json::array()))
    if (entry.is_object() && glob_match(entry.value("url", ""), url)) allowed = false;
  return allowed;
}

}  // namespace orvale::shell::rules
