// The `window-state` facility's file: where .window-state.json lives, and each window's geometry
// written to it and read back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::shell::rules {

struct WindowGeometry {
  int width = 0, height = 0;
  int x = 0, y = 0;
  bool has_position = false;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
};
// <roaming>/<identifier>/.window-state.json, the roaming folder as utils::roaming_dir finds it. None
// when there is none.
std::optional<std::filesystem::path> window_state_file(const char* xdg_config_home, const char* home,
                                                       std::string_view identifier);
// The file's text: {"<label>": {"width","height","x","y","maximized","decorated","fullscreen"}}.
std::string window_state_text(const std::vector<std::pair<std::string, WindowGeometry>>& windows);
// The saved geometry of `label`; none when the text does not parse or holds no usable entry for it.
std::optional<WindowGeometry> window_state_entry(std::string_view text, std::string_view label);

}  // namespace orvale::shell::rules
