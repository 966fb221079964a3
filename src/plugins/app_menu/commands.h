// The app-menu commands `show`, `hide` and `show_window`, free of GTK: the window side is behind
// WindowControl, so the order of effects and what is saved can be tested without a display.
#pragma once

#include <string>

#include "libs/config/manager.h"
#include "libs/error/app_error.h"

namespace orvale::plugins::app_menu {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Shows or hides the menu bar of window `label`; a `Host` error when it cannot.
  virtual Result<void> set_menu_bar_visible(const std::string& label, bool visible) = 0;
  // Makes window `label` visible; a `Host` error when it cannot.
  virtual Result<void> show_window(const std::string& label) = 0;
};

// Shows (or hides) the bar, then stores menu_bar_visible; when the bar cannot be changed nothing is saved.
Result<void> show_menu_bar(WindowControl& windows, config::ConfigManager& config, const std::string& label);
Result<void> hide_menu_bar(WindowControl& windows, config::ConfigManager& config, const std::string& label);
// Shows the window, then shows the bar when menu_bar_visible is true and hides it otherwise (also when
// the settings cannot be read). Saves nothing.
Result<void> show_window_with_bar(WindowControl& windows, const config::ConfigManager& config,
                                  const std::string& label);

}  // namespace orvale::plugins::app_menu
