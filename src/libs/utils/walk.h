// Recursive folder walks that collect the paths with a given extension.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::utils {

// Every path under `folder` (the folder itself included) whose extension is in `extensions`, depth
// first in pre-order, each directory's entries in the order the file system lists them. Paths are
// the root as given joined with the entries' names (native bytes; make text with path_to_text).
// Symbolic links are followed, but each real directory (device and inode) is walked once per call: a
// link to a directory already walked (one of its own ancestors, or one met earlier through another
// path) is skipped, so the files met are those of the real tree, each directory's under the first path
// that reached it. Names starting with "." or not valid UTF-8 are pruned with everything below them.
// Never fails: whatever cannot be read is left out.
std::vector<std::string> scan_dir(std::string_view folder, std::span<const std::string_view> extensions);

// scan_dir of each folder, concatenated in the folders' order; neither sorted nor deduplicated.
std::vector<std::string> scan_dirs(std::span<const std::string> folders, std::span<const std::string_view> extensions);

}  // namespace orvale::utils
