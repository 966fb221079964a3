// Handing a URL to the system's default application, within the opener's scope (the `opener`
// facility, links that leave the page, the menu bar's "Report an issue").
#pragma once

#include <string>

#include "libs/error/app_error.h"

namespace orvale::shell {

// Opens `url` with the system's default application for it, after checking it against the opener's
// URL scope; refused URLs fail with "Not allowed to open url …". Never runs a shell or a chosen program.
Result<void> open_url_in_scope(const std::string& url);

}  // namespace orvale::shell
