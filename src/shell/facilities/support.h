// What the GTK side of the facilities shares: page callbacks, the dropped-path admission, the
// automation test answers, the file picker, the default-application opener and the window states.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"
#include "libs/ipc/plugin.h"
#include "shell/facilities/rules/dropped_paths.h"
#include "shell/facilities/fs_scope.h"
#include "shell/facilities/automation_answer.h"
#include "shell/facilities/window_state.h"
#include "shell/facilities/window_label.h"
#include "shell/facilities/page_callback.h"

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

// Opens `url` with the system's default application for it, after checking it against the opener's
// URL scope; refused URLs fail with "Not allowed to open url …". Never runs a shell or a chosen program.
Result<void> open_url_in_scope(const std::string& url);

}  // namespace orvale::shell
