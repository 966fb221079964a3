// The `notification` facility's icon: the page's data: URL, asset URL, path or file: URI turned into
// image bytes or a local path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvale::shell::rules {

struct NotificationIcon {
  enum class Kind { None, Path, Data } kind = Kind::None;
  std::string path;  // Kind::Path
  std::string data;  // Kind::Data: the decoded image bytes
};
// The icon the page passes: a data: URL (base64), an asset URL under `asset_base` (the file's path),
// an absolute path or a file: URI. Anything else gives none.
NotificationIcon notification_icon(const std::optional<std::string>& icon, std::string_view asset_base);

}  // namespace orvale::shell::rules
