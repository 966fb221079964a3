/*
 * Locates, writes and reads the saved window geometry: one JSON object keyed by window label, each
 * entry holding a size, an optional position and three flags. window_state_text writes what
 * window_state_entry reads back. The reader drops an entry whose size is unusable and does not
 * guess one.
 */
#include "shell/facilities/rules/window_state_file.h"

#include <cstdint>

#include "libs/ipc/json.h"
#include "libs/utils/storage.h"

namespace orvale::shell::rules {
namespace fs = std::filesystem;

// Gives none when no roaming folder is found; otherwise the file sits in a folder named by the
// identifier.
std::optional<fs::path> window_state_file(const char* xdg_config_home, const char* home, std::string_view identifier) {
  auto roaming = utils::roaming_dir(xdg_config_home, home);
  if (!roaming) return std::nullopt;
  return *roaming / std::string(identifier) / ".window-state.json";
}

std::string window_state_text(const std::vector<std::pair<std::string, WindowGeometry>>& windows) {
  Json out = Json::object();
  for (const auto& [label, g] : windows) {
    Json w = Json::object();
    w["width"] = g.width;
    w["height"] = g.height;
    // The position is written only when known, and always as both coordinates.
    if (g.has_position) {
      w["x"] = g.x;
      w["y"] = g.y;
    }
    w["maximized"] = g.maximized;
    w["decorated"] = g.decorated;
    w["fullscreen"] = g.fullscreen;
    out[label] = std::move(w);
  }
  return out.dump(2);
}

std::optional<WindowGeometry> window_state_entry(std::string_view text, std::string_view label) {
  Json all = Json::parse(text, nullptr, false);
  if (all.is_discarded() || !all.is_object()) return std::nullopt;
  auto it = all.find(std::string(label));
  if (it == all.end() || !it->is_object()) return std::nullopt;
  const Json& w = *it;
  // Integers beyond ±1,000,000 count as absent, which keeps the int cast in range. Non-integers
  // such as 800.5 count as absent too.
  auto integer = [&](const char* key) -> std::optional<int> {
    if (!w.contains(key) || !w[key].is_number_integer()) return std::nullopt;
    auto v = w[key].get<std::int64_t>();
    if (v < -1000000 || v > 1000000) return std::nullopt;
    return static_cast<int>(v);
  };
  auto boolean = [&](const char* key, bool fallback) {
    return w.contains(key) && w[key].is_boolean() ? w[key].get<bool>() : fallback;
  };
  WindowGeometry g;
  auto width = integer("width"), height = integer("height");
  // A width or height that is missing, not positive or out of range discards the whole entry.
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  g.width = *width;
  g.height = *height;
  auto x = integer("x"), y = integer("y");
  // A position is taken only when both x and y are valid; one alone is ignored.
  if (x && y) {
    g.x = *x;
    g.y = *y;
    g.has_position = true;
  }
  g.maximized = boolean("maximized", false);
  // A missing or non-boolean flag takes its default: decorated true, the others false.
  g.decorated = boolean("decorated", true);
  g.fullscreen = boolean("fullscreen", false);
  return g;
}

}  // namespace orvale::shell::rules
