/*
 * Keeps the set of dropped paths behind one mutex and answers whether a later request falls inside
 * that set. Both admit and allows reject relative paths and normalise the text first, so stored
 * and queried paths are compared in the same lexical form. A file entry matches only itself, while
 * a directory entry matches itself and any path whose leading components equal its own. lstat_json
 * does not use that set and reports one path's metadata.
 */
#include "shell/facilities/rules/dropped_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shell/facilities/rules/lexical_path.h"

namespace orvale::shell::rules {
namespace fs = std::filesystem;

namespace {

// Compares whole components in order, so "/a/b" is within "/a" but "/ab" is not. The loop ends
// when the folder runs out, so equal paths also count as within.
bool within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

void DroppedPaths::admit(const std::string& path, bool is_directory) {
  if (!path_is_absolute(path)) return;
  std::lock_guard lock(mutex_);
  admitted_.emplace_back(fs::path(normalize_path(path)), is_directory);
}

bool DroppedPaths::allows(const std::string& path) const {
  if (!path_is_absolute(path)) return false;
  fs::path wanted(normalize_path(path));
  std::lock_guard lock(mutex_);
  for (const auto& [admitted, directory] : admitted_) {
    if (wanted == admitted) return true;
    // Only directory entries extend to what lies beneath them; a file entry needs the exact match
    // above.
    if (directory && within(wanted, admitted)) return true;
  }
  return false;
}

void DroppedPaths::clear() {
  std::lock_guard lock(mutex_);
  admitted_.clear();
}

Result<Json> lstat_json(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    return AppError::io("failed to get metadata of path: " + path + " with error: " + std::strerror(err));
  }
  Json out = Json::object();
  out["isFile"] = S_ISREG(st.st_mode);
  out["isDirectory"] = S_ISDIR(st.st_mode);
  out["isSymlink"] = S_ISLNK(st.st_mode);
  out["size"] = static_cast<std::uint64_t>(st.st_size);
  return out;
}

}  // namespace orvale::shell::rules
