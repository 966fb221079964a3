#include "libs/library/cover.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "libs/library/playlist_file.h"
#include "libs/track/tags.h"
#include "libs/utils/extensions.h"
#include "libs/utils/text.h"

namespace orvale::library {
namespace {

// Picture types by preference: front cover, illustration, other, file icon, other file icon.
constexpr int PICTURE_PREFERENCE[] = {3, 18, 0, 1, 2};

std::optional<std::string> format_name(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/tiff") return "tiff";
  if (mime == "image/bmp") return "bmp";
  if (mime == "image/gif") return "gif";
  return std::nullopt;
}

// Only ASCII letters can lower-case into the ASCII cover stems (the one non-ASCII letter whose
// lower case is ASCII, the Kelvin sign, gives "k", which no stem holds), so ASCII lower-casing
// decides exactly as full Unicode lower-casing would.
bool is_cover_stem(std::string_view name) {
  auto dot = name.rfind('.');
  const std::string stem = utils::ascii_lower(dot == std::string_view::npos ? name : name.substr(0, dot));
  return std::find(COVER_FILE_STEMS.begin(), COVER_FILE_STEMS.end(), stem) != COVER_FILE_STEMS.end();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// A depth-first, pre-order walk in the library's folder walk order (hidden and non-UTF-8 names
// pruned, links followed), stopping at the first cover file and at the limits. It skips only a link
// back into an ancestor, not every folder already seen: its depth and entry limits already keep it short.
class CoverWalk {
 public:
  explicit CoverWalk(const CoverSearchLimits& limits) : limits_(limits) {}

  std::optional<std::string> walk(const std::string& folder) {
    // The root is pruned like any entry when its own name is hidden or not UTF-8.
    std::string_view root = folder;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (auto slash = root.rfind('/'); slash != std::string_view::npos && root.size() > 1) root.remove_prefix(slash + 1);
    if (root.empty() || root.front() == '.' || !utils::is_valid_utf8(root)) return std::nullopt;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return visit(folder, st, 0);
  }

 private:
  std::optional<std::string> visit(const std::string& folder, const struct stat& st, std::size_t depth) {
    ancestors_.push_back({st.st_dev, st.st_ino});
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    std::optional<std::string> found;
    while (dir && !found && entries_ < limits_.max_entries) {
      dirent* entry = readdir(dir.get());
      if (!entry) break;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      ++entries_;
      if (name.front() == '.' || !utils::is_valid_utf8(name)) continue;
      std::string path = folder;
      if (path.back() != '/') path += '/';
      path += name;
      if (utils::has_supported_extension(name, COVER_EXTENSIONS) && is_cover_stem(name)) {
        found = path;
        break;
      }
      if (depth >= limits_.max_depth) continue;
      struct stat child;
      if (::stat(path.c_str(), &child) != 0 || !S_ISDIR(child.st_mode)) continue;
      bool loop = std::any_of(ancestors_.begin(), ancestors_.end(),
                              [&](const auto& a) { return a.first == child.st_dev && a.second == child.st_ino; });
      if (!loop) found = visit(path, child, depth + 1);
    }
    ancestors_.pop_back();
    return found;
  }

  CoverSearchLimits limits_;
  std::size_t entries_ = 0;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
};

using CoverCache = std::unordered_map<std::string, std::optional<std::string>>;

template <typename Compute>
std::optional<std::string> remembered(CoverCache& cache, const std::string& path, Compute compute) {
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  auto value = compute(path);
  cache.emplace(path, value);
  return value;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                      std::uint8_t(bytes[i + 2]);
    out += ALPHABET[n >> 18];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += ALPHABET[n >> 18];
    out += ALPHABET[(n >> 12) & 63];
    out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> compute_embedded_cover(const std::string& path, ReadJournal* journal) {
  auto pictures = journal ? journal->read_pictures(path) : read_primary_tag_pictures(path);
  if (!pictures) return std::nullopt;
  for (int type : PICTURE_PREFERENCE) {
    auto it = std::find_if(pictures->begin(), pictures->end(), [&](const TagPicture& p) { return p.type == type; });
    if (it == pictures->end()) continue;
    // The chosen picture decides: an unknown format gives no embedded cover, no other picture is tried.
    auto format = format_name(it->mime);
    if (!format) return std::nullopt;
    return "data:" + *format + ";base64," + base64_encode(it->data);
  }
  return std::nullopt;
}

std::optional<std::string> compute_folder_cover(const std::string& path, const CoverSearchLimits& limits) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;  // a bare file name: its parent is ""
  std::string folder = parent_folder(path);
  if (path == "/" || folder.empty()) return std::nullopt;
  return CoverWalk(limits).walk(folder);
}

std::optional<std::string> find_embedded_cover(const std::string& path, ReadJournal* journal) {
  thread_local CoverCache EMBEDDED_COVER_CACHE;
  return remembered(EMBEDDED_COVER_CACHE, path,
                    [journal](const std::string& p) { return compute_embedded_cover(p, journal); });
}

std::optional<std::string> find_folder_cover(const std::string& path) {
  thread_local CoverCache FOLDER_COVER_CACHE;
  return remembered(FOLDER_COVER_CACHE, path, [](const std::string& p) { return compute_folder_cover(p); });
}

std::optional<std::string> get_cover(const std::string& path, ReadJournal* journal) {
  if (auto embedded = find_embedded_cover(path, journal)) return embedded;
  return find_folder_cover(path);
}

}  // namespace orvale::library
