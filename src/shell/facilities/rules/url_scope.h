// Which URLs the opener may hand to the system: the capability's allow and deny patterns, and the
// refusal text for the rest.
#pragma once

#include <string>
#include <string_view>

#include "libs/ipc/json.h"

namespace orvale::shell::rules {

// True when `url` matches one of the scope's "allow" patterns ({"url": "<glob>"}) and none of its "deny"
// patterns. `scope` is the capability's {"allow": [...], "deny": [...]} of the opener.
bool url_in_scope(const Json& scope, std::string_view url);
inline std::string url_refusal_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace orvale::shell::rules
