// The `window` facility's theme: which of "dark" and "light" is in effect, when that changed, and
// what `set_theme` accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"

namespace orvale::shell::rules {

struct ThemeInputs {
  std::optional<std::string> fixed;     // "dark" or "light" set on the window; none follows the system
  std::optional<std::uint32_t> portal;  // org.freedesktop.appearance color-scheme: 0 none, 1 dark, 2 light
  bool gtk_prefer_dark = false;         // the system's GTK preference
};
// "dark" or "light".
std::string effective_theme(const ThemeInputs& inputs);
// Remembers the last effective theme sent; update() gives the new one only when it changed.
class ThemeTracker {
 public:
  std::optional<std::string> update(const ThemeInputs& inputs);
  std::optional<std::string> last() const { return last_; }

 private:
  std::optional<std::string> last_;
};
// The window theme of `set_theme`'s value: "dark" and "light" fix it, null follows the system; any
// other value is refused.
Result<std::optional<std::string>> theme_argument(const Json& value);

}  // namespace orvale::shell::rules
