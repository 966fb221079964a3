/*
 * Sets the menu bar through WindowControl and records or reads menu_bar_visible in ConfigManager;
 * set_bar serves both show and hide.
 */
#include "plugins/app_menu/commands.h"

namespace orvale::plugins::app_menu {
namespace {

// The window changes before the save. When only the save fails, the bar has already changed, yet
// the error is returned.
Result<void> set_bar(WindowControl& windows, config::ConfigManager& config, const std::string& label, bool visible) {
  if (auto r = windows.set_menu_bar_visible(label, visible); !r) return r;
  return config.set_menu_bar_visible(visible);
}

}  // namespace

Result<void> show_menu_bar(WindowControl& windows, config::ConfigManager& config, const std::string& label) {
  return set_bar(windows, config, label, true);
}

Result<void> hide_menu_bar(WindowControl& windows, config::ConfigManager& config, const std::string& label) {
  return set_bar(windows, config, label, false);
}

Result<void> show_window_with_bar(WindowControl& windows, const config::ConfigManager& config,
                                  const std::string& label) {
  if (auto r = windows.show_window(label); !r) return r;
  auto settings = config.get();
  bool visible = settings && settings->menu_bar_visible;
  return windows.set_menu_bar_visible(label, visible);
}

}  // namespace orvale::plugins::app_menu
