// What the `fs` facility may read: the paths dropped on the window, its refusal text for the rest,
// and its `lstat` answer.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"

namespace orvale::shell::rules {

// The paths dropped on the window so far: a dropped file admits itself, a dropped folder itself and
// everything beneath it. Paths are compared lexically after normalisation ("a/./b", "a//b" and
// "a/c/../b" are "a/b"), so ".." cannot climb out of a dropped folder. Thread-safe.
class DroppedPaths {
 public:
  // Only absolute paths are admitted.
  void admit(const std::string& path, bool is_directory);
  bool allows(const std::string& path) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, bool>> admitted_;
};
inline std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

// {isFile, isDirectory, isSymlink, size} of `path` without following a final symbolic link.
Result<Json> lstat_json(const std::string& path);

}  // namespace orvale::shell::rules
