// The native file and folder picker, opened without blocking the event loop (the `dialog` facility's
// `open`, the menu bar's add-music-folder item).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale::shell {

struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
};
// Opens the native file or folder picker over `parent` (may be null) without blocking the event loop;
// `done` runs on the event-loop thread with the chosen paths, or none when cancelled. Must be called
// on the event-loop thread.
void pick_files(GtkWindow* parent, const FileDialogOptions& options,
                std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace orvale::shell
