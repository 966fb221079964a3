/*
 * Builds .m3u text from a playlist's stored tracks and writes it to the path the save dialog
 * returns. The tracks come from playlist_tracks_for_export and are shared with the dialog's
 * callback by start_playlist_export. write_playlist_m3u then renders one line per track through
 * relative_track_path against the file's folder, replaces the file and logs any failure.
 * components turns both paths into comparable lists so that redundant slashes and "." do not break
 * the prefix match.
 */
#include "libs/library/playlist_export.h"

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
    // For example, "./a//./b" gives [".", "a", "b"], while "/./a" gives ["/", "a"] because "/" is
    // already in `out`.
    if (name != "." || (i == 0 && out.empty())) out.push_back(name);
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return out;
}

}  // namespace

std::string relative_track_path(std::string_view track_path, std::string_view folder) {
  const bool track_absolute = !track_path.empty() && track_path.front() == '/';
  const bool folder_absolute = !folder.empty() && folder.front() == '/';
  // A relative path cannot be expressed from an absolute folder or the other way round, so the
  // stored path is kept.
  if (track_absolute != folder_absolute) return std::string(track_path);

  const auto t = components(track_path);
  const auto b = components(folder);
  std::vector<std::string_view> r;
  std::size_t i = 0, j = 0;
  while (true) {
    // Equal paths end here with nothing in `r`, giving an empty string.
    if (i >= t.size() && j >= b.size()) break;
    if (j >= b.size()) {
      r.insert(r.end(), t.begin() + long(i), t.end());
      break;
    }
    // The track is an ancestor of the folder: for example, track "/music" in folder "/music/lists"
    // gives "..".
    if (i >= t.size()) {
      r.push_back("..");
      ++j;
      continue;
    }
    // The common prefix is skipped only while nothing has been output yet.
    if (r.empty() && t[i] == b[j]) {
      ++i, ++j;
      continue;
    }
    if (b[j] == ".") {
      r.push_back(t[i]);
      ++i, ++j;
      continue;
    }
    // A ".." left in the folder past the common prefix cannot be reversed without knowing what it
    // points to, so the stored path is kept.
    if (b[j] == "..") return std::string(track_path);
    r.push_back("..");
    // One ".." for each folder component left. For example, ("/a/b/c.mp3", "/a/x/y") matches "/"
    // and "a", then gives "../../b/c.mp3".
    for (std::size_t k = j + 1; k < b.size(); ++k) r.push_back("..");
    r.insert(r.end(), t.begin() + long(i), t.end());
    break;
  }
  std::string out;
  for (std::string_view c : r) {
    // Joins with single slashes. The root "/" never reaches `r`, because both paths share it and
    // it is matched first.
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
  // A read-only file the user chose in the save dialog is replaced; its folder must exist.
  const auto failure = utils::replace_file_atomically(file, text, {.refuse_read_only = false, .create_folders = false});
  if (!failure) return;
  // Reports which step of the replacement failed.
  const char* step = failure->step == utils::ReplaceFailure::Step::Create ? "create" : "write";
  log::warn(LOG_TARGET, std::string("Could not export playlist to ") + debug_quote(file) + ": " + step + ": " +
                            failure->error.message());
}

Result<std::optional<std::vector<Track>>> playlist_tracks_for_export(database::DB& db, const std::string& id) {
  auto playlist = db.get_playlist(id);
  if (!playlist) return playlist.take_error();
  // A missing playlist is an empty optional, not an error, so the caller can tell the two apart.
  if (!*playlist) return std::optional<std::vector<Track>>();
  auto tracks = db.get_tracks_any_length((*playlist)->tracks);
  if (!tracks) return tracks.take_error();
  return std::optional<std::vector<Track>>(std::move(*tracks));
}

void start_playlist_export(SaveDialog* dialog, std::vector<Track> tracks) {
  if (!dialog) return;
  // The tracks move into a shared const vector owned by the callback. This keeps them alive after
  // this function returns, until the dialog's thread runs the callback.
  auto shared = std::make_shared<const std::vector<Track>>(std::move(tracks));
  dialog->show_save_dialog({FileFilter{"playlist", {"m3u"}}},
                           [shared](std::optional<std::string> chosen) { write_playlist_m3u(chosen, *shared); });
}

}  // namespace orvale::library
