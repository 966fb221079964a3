#include "libs/library/playlist_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "libs/library/playlist_file.h"
#include "libs/log/log.h"
#include "libs/utils/file_io.h"

namespace orvale::library {
namespace {

constexpr std::string_view LOG_TARGET = "orvale::plugins::db";

// Components of a path: "/" first for an absolute path, then the names; runs of "/" count as one and
// "." components are dropped except at the very start; ".." is kept.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back("/");
    while (i < path.size() && path[i] == '/') ++i;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (name != "." || (i == 0 && out.empty())) out.push_back(name);
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return out;
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtol(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace

std::string relative_track_path(std::string_view track_path, std::string_view folder) {
  const bool track_absolute = !track_path.empty() && track_path.front() == '/';
  const bool folder_absolute = !folder.empty() && folder.front() == '/';
  if (track_absolute != folder_absolute) return std::string(track_path);

  const auto t = components(track_path);
  const auto b = components(folder);
  std::vector<std::string_view> r;
  std::size_t i = 0, j = 0;
  while (true) {
    if (i >= t.size() && j >= b.size()) break;
    if (j >= b.size()) {
      r.insert(r.end(), t.begin() + long(i), t.end());
      break;
    }
    if (i >= t.size()) {
      r.push_back("..");
      ++j;
      continue;
    }
    if (r.empty() && t[i] == b[j]) {
      ++i, ++j;
      continue;
    }
    if (b[j] == ".") {
      r.push_back(t[i]);
      ++i, ++j;
      continue;
    }
    if (b[j] == "..") return std::string(track_path);
    r.push_back("..");
    for (std::size_t k = j + 1; k < b.size(); ++k) r.push_back("..");
    r.insert(r.end(), t.begin() + long(i), t.end());
    break;
  }
  std::string out;
  for (std::string_view c : r) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += c;
  }
  return out;
}

std::string playlist_m3u_text(std::string_view file, const std::vector<Track>& tracks) {
  const std::string folder = parent_folder(file);
  std::string text;
  for (const auto& track : tracks) {
    text += relative_track_path(track.path, folder);
    text += '\n';
  }
  return text;
}

void write_playlist_m3u(const std::optional<std::string>& chosen, const std::vector<Track>& tracks) {
  if (!chosen) return;
  const std::string& file = *chosen;
  const std::string text = playlist_m3u_text(file, tracks);
  auto fail = [&](const char* step, int error) {
    log::warn(LOG_TARGET, std::string("Could not export playlist to ") + debug_quote(file) + ": " + step + ": " +
                              std::strerror(error));
  };

  // A chosen file that is a link gets the new content behind the link, and the link stays a link
  // (the rename below would otherwise put a plain file in its place).
  std::string target = file;
  std::error_code link_error;
  if (std::filesystem::is_symlink(file, link_error)) {
    auto resolved = std::filesystem::canonical(file, link_error);
    if (!link_error) target = resolved.string();
  }

  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail("create", errno);
  // A replaced file keeps its permissions; a new one gets the usual ones.
  struct stat existing;
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~current_umask());
  (void)::fchmod(fd, mode);
  int error = utils::write_all(fd, text);
  bool ok = error == 0;
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return fail("write", error);
  }
  // The new directory entry outlives a crash only once the folder itself is flushed.
  utils::sync_folder(parent_folder(target));
}

Result<std::optional<std::vector<Track>>> playlist_tracks_for_export(database::DB& db, const std::string& id) {
  auto playlist = db.get_playlist(id);
  if (!playlist) return playlist.take_error();
  if (!*playlist) return std::optional<std::vector<Track>>();
  auto tracks = db.get_tracks_any_length((*playlist)->tracks);
  if (!tracks) return tracks.take_error();
  return std::optional<std::vector<Track>>(std::move(*tracks));
}

void start_playlist_export(SaveDialog* dialog, std::vector<Track> tracks) {
  if (!dialog) return;
  auto shared = std::make_shared<const std::vector<Track>>(std::move(tracks));
  dialog->show_save_dialog({FileFilter{"playlist", {"m3u"}}},
                           [shared](std::optional<std::string> chosen) { write_playlist_m3u(chosen, *shared); });
}

}  // namespace orvale::library
