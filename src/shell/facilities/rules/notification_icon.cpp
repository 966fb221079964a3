/*
 * Classifies the page's icon string in a fixed order: a data: URL, an asset URL under asset_base,
 * a file: URI, then a plain absolute path. The first form whose prefix matches decides the result,
 * even when its content then fails and gives no icon. Only base64 data URLs are decoded, by
 * base64_decode.
 */
#include "shell/facilities/rules/notification_icon.h"

#include "libs/utils/text.h"
#include "shell/facilities/rules/lexical_path.h"
#include "shell/facilities/rules/uri_list.h"

namespace orvale::shell::rules {

namespace {

// Adds six bits per character and emits a byte whenever eight are waiting, so two characters (12
// bits) give one byte and the other four bits are dropped. Decoding stops at the first "=", line
// breaks and spaces are skipped, and any other character outside the alphabet fails.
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
    // The media part before the comma must end in ";base64", so a plain-text data URL gives no
    // icon.
    if (meta.size() < 7 || meta.substr(meta.size() - 7) != ";base64") return out;
    auto bytes = base64_decode(v.substr(comma + 1));
    // Data that decodes to nothing gives no icon either.
    if (!bytes || bytes->empty()) return out;
    out.kind = NotificationIcon::Kind::Data;
    out.data = std::move(*bytes);
    return out;
  }
  // The URL must be asset_base, then "/", then at least one more character. That rest is
  // percent-decoded and must come out absolute, or there is no icon.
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
    // Only the first path of the list is used, and a URI with a remote host gives none.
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

}  // namespace orvale::shell::rules
