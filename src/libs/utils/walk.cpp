#include "libs/utils/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unordered_set>
#include <utility>

#include "libs/utils/extensions.h"
#include "libs/utils/file_identity.h"
#include "libs/utils/text.h"

namespace orvale::utils {
namespace {

// Hidden names (leading dot) and names that cannot become text are never walked.
bool pruned(std::string_view name) { return name.empty() ? false : name.front() == '.' || !is_valid_utf8(name); }

// The name a root is judged by: its last component, or the whole path when it has none ("/", "..").
std::string_view root_name(std::string_view root) {
  const auto components = path_components(root);
  if (components.empty()) return root;
  const std::string_view last = components.back();
  if (last == "/" || last == "..") return root;
  return last;
}

std::string join(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// A directory's entry names, read whole and the handle closed at once, so a deep tree never holds
// more than one directory handle open.
// Each name comes with the type the directory itself reports (DT_UNKNOWN where the file system
// does not say), so plain files need no stat call of their own.
struct Entry {
  std::string name;
  unsigned char type;
};

bool read_names(const std::string& dir, std::vector<Entry>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back({std::string(name), e->d_type});
  }
  ::closedir(d);
  return true;
}

class Walker {
 public:
  explicit Walker(std::span<const std::string_view> extensions) : extensions_(extensions) {}

  void walk_root(std::string_view root) {
    if (pruned(root_name(root))) return;
    std::string path(root);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // missing root or broken link
    visit(std::move(path), st);
  }

  std::vector<std::string> take() { return std::move(found_); }

 private:
  // `st` describes the entry with links followed.
  void visit(std::string path, const struct stat& st) {
    const bool is_dir = S_ISDIR(st.st_mode);
    // A directory already walked in this call, reached again through a link (back into its own
    // ancestry, or from a sibling that links to it), is neither listed nor walked again: folders that
    // link to each other would otherwise be walked once per path through the links, which grows
    // factorially with their number. Its files have been met already, under the first path.
    if (is_dir && !walked_.insert(identity_of(st)).second) return;
    if (has_supported_extension(path, extensions_)) found_.push_back(path);
    if (!is_dir) return;
    std::vector<Entry> names;
    if (!read_names(path, names)) return;
    for (const auto& [name, type] : names) {
      if (pruned(name)) continue;
      std::string child = join(path, name);
      if (type == DT_REG) {
        // The entry's own name decides, without splitting the whole path again.
        if (has_supported_extension(name, extensions_)) found_.push_back(std::move(child));
        continue;
      }
      struct stat lst {};
      if (::lstat(child.c_str(), &lst) != 0) continue;  // vanished meanwhile
      if (S_ISLNK(lst.st_mode)) {
        struct stat target {};
        if (::stat(child.c_str(), &target) != 0) continue;  // broken link
        visit(std::move(child), target);
      } else {
        visit(std::move(child), lst);
      }
    }
  }

  std::span<const std::string_view> extensions_;
  std::unordered_set<FileIdentity, FileIdentityHash> walked_;
  std::vector<std::string> found_;
};

}  // namespace

std::vector<std::string> scan_dir(std::string_view folder, std::span<const std::string_view> extensions) {
  Walker walker(extensions);
  walker.walk_root(folder);
  return walker.take();
}

std::vector<std::string> scan_dirs(std::span<const std::string> folders, std::span<const std::string_view> extensions) {
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    auto found = scan_dir(folder, extensions);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace orvale::utils
