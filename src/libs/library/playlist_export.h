// Writing a playlist to a .m3u file the user picks: one track path per line, relative to the file's
// folder where possible.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/database/db.h"
#include "libs/error/app_error.h"
#include "libs/track/track.h"

namespace orvale::library {

struct FileFilter {
  std::string name;                     // "playlist"
  std::vector<std::string> extensions;  // without dots: {"m3u"}
};

// The shell's save-file dialog. The shell manages one as state (`manage<library::SaveDialog>`);
// tests use a fake.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Starts a save dialog with `filters` and no title, suggested name or starting folder, and returns
  // at once. `on_done` runs later on a thread of its own with the chosen path, or nothing when the
  // user cancelled. Returns false (and never calls `on_done`) when the dialog cannot be started.
  virtual bool show_save_dialog(std::vector<FileFilter> filters,
                                std::function<void(std::optional<std::string>)> on_done) = 0;
};

// The path to write for a track stored at `track_path` in a playlist file in `folder`: relative to
// the folder where both are absolute (or both relative), else the stored path.
// ("/music/Album/a.mp3", "/music") -> "Album/a.mp3"; ("/music/a.mp3", "/lists") -> "../music/a.mp3".
std::string relative_track_path(std::string_view track_path, std::string_view folder);

// The text of the exported file: one line per track, each ending in a line feed, no header.
std::string playlist_m3u_text(std::string_view file, const std::vector<Track>& tracks);

// The save dialog's callback: writes the file atomically (temporary file beside it, flushed to disk,
// then renamed over it), so a failure leaves any old file as it was. Does nothing when `chosen` is
// empty (cancelled). Failures are logged; nothing reaches the page, which has had its answer.
void write_playlist_m3u(const std::optional<std::string>& chosen, const std::vector<Track>& tracks);

// The command's work on the database: none when no playlist has the id; else the playlist's stored
// tracks, each once, in the order of each id's first occurrence.
Result<std::optional<std::vector<Track>>> playlist_tracks_for_export(database::DB& db, const std::string& id);

// Starts the dialog with the filter "playlist" (m3u) and write_playlist_m3u as its callback. A dialog
// that is missing or cannot be started is ignored.
void start_playlist_export(SaveDialog* dialog, std::vector<Track> tracks);

}  // namespace orvale::library
