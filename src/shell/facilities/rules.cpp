#include "shell/facilities/rules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "libs/utils/text.h"
#include "shell/core/app_context.h"

namespace orvale::shell::rules {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '\r' || c == '\n' || c == ' ') continue;
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

NotificationIcon notification_icon(const std::optional<std::string>& icon, std::string_view asset_base) {
  NotificationIcon out;
  if (!icon || icon->empty()) return out;
  std::string_view v = *icon;
  if (v.substr(0, 5) == "data:") {
    auto comma = v.find(',');
    if (comma == std::string_view::npos) return out;
    std::string_view meta = v.substr(5, comma - 5);
    if (meta.size() < 7 || meta.substr(meta.size() - 7) != ";base64") return out;
    auto bytes = base64_decode(v.substr(comma + 1));
    if (!bytes || bytes->empty()) return out;
    out.kind = NotificationIcon::Kind::Data;
    out.data = std::move(*bytes);
    return out;
  }
  if (!asset_base.empty() && v.size() > asset_base.size() + 1 && v.substr(0, asset_base.size()) == asset_base &&
      v[asset_base.size()] == '/') {
    std::string path = utils::percent_decode_lenient(v.substr(asset_base.size() + 1));
    if (path_is_absolute(path)) {
      out.kind = NotificationIcon::Kind::Path;
      out.path = std::move(path);
    }
    return out;
  }
  if (v.substr(0, 7) == "file://") {
    auto paths = paths_from_uri_list(v);
    if (!paths.empty()) {
      out.kind = NotificationIcon::Kind::Path;
      out.path = paths.front();
    }
    return out;
  }
  if (path_is_absolute(v)) {
    out.kind = NotificationIcon::Kind::Path;
    out.path = std::string(v);
  }
  return out;
}

std::optional<fs::path> window_state_file(const char* xdg_config_home, const char* home, std::string_view identifier) {
  fs::path roaming;
  if (xdg_config_home && path_is_absolute(xdg_config_home))
    roaming = xdg_config_home;
  else if (home && *home)
    roaming = fs::path(home) / ".config";
  else
    return std::nullopt;
  return roaming / std::string(identifier) / ".window-state.json";
}

std::string window_state_text(const std::vector<std::pair<std::string, WindowGeometry>>& windows) {
  Json out = Json::object();
  for (const auto& [label, g] : windows) {
    Json w = Json::object();
    w["width"] = g.width;
    w["height"] = g.height;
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
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  g.width = *width;
  g.height = *height;
  auto x = integer("x"), y = integer("y");
  if (x && y) {
    g.x = *x;
    g.y = *y;
    g.has_position = true;
  }
  g.maximized = boolean("maximized", false);
  g.decorated = boolean("decorated", true);
  g.fullscreen = boolean("fullscreen", false);
  return g;
}

std::optional<Json> test_answer(const char* answers_file, std::string_view key) {
  if (!answers_file || !*answers_file) return std::nullopt;
  std::ifstream in(answers_file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json all = Json::parse(text.str(), nullptr, false);
  if (all.is_discarded() || !all.is_object()) return std::nullopt;
  auto it = all.find(std::string(key));
  if (it == all.end()) return std::nullopt;
  return *it;
}

}  // namespace orvale::shell::rules
