// The shell's own scripts for the page: the channel bridge (first script of every document) and the
// suppression of the web view's default shortcuts and context menu.
#pragma once

#include <string>
#include <string_view>

namespace orvale::shell {

// Defines window.__ORVALE__ (docs/channel.md) with the asset base baked in.
std::string bridge_script(std::string_view asset_base);
// Suppresses the default shortcut groups (find, caret browsing, developer tools, downloads, reload,
// view source, open, print) and every "contextmenu" event; Shift+Tab keeps its default.
std::string prevent_default_script();

}  // namespace orvale::shell
