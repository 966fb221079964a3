// Replacing a whole file so that a reader sees the old content or the new, never a part.
#pragma once

#include <filesystem>
#include <string_view>

#include "libs/error/app_error.h"

namespace orvale::config {

// Writes `content` to a new file beside `path`, flushes it to disk and renames it over `path`.
// A missing parent folder is created with every missing folder above it. An existing file must be
// writable (a read-only config.toml is refused, not silently replaced); its permissions carry over.
// When `path` is a symbolic link, the file it points to is replaced and the link stays.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace orvale::config
