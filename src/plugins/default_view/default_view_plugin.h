// The plugin `default-view`: sends the main window's first page load (an address without a fragment)
// to the route of the `default_view` setting, and stores a new start view with `set`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/config/config.h"
#include "libs/ipc/plugin.h"

namespace orvale::plugins::default_view {

inline constexpr const char* kTarget = "orvale::plugins::default_view";
inline constexpr const char* kNavigationFailedText = "Something went wrong when trying to open the default view";

// "/library", "/artists" or "/playlists".
std::string_view default_view_route(orvale::config::DefaultView view);

// The address the hook goes to, or nothing when it leaves the load alone: only the end of a load of the
// web view `main` whose address has no fragment at all (a bare "#" is an empty fragment).
std::optional<std::string> default_view_target(std::string_view label, std::string_view url, bool finished,
                                               orvale::config::DefaultView view);

ipc::Plugin make_default_view_plugin();

}  // namespace orvale::plugins::default_view
