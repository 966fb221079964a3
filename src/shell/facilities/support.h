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
#include "shell/facilities/open_url.h"
#include "shell/facilities/file_picker.h"
#include "shell/facilities/fs_scope.h"
#include "shell/facilities/automation_answer.h"
#include "shell/facilities/window_state.h"
#include "shell/facilities/window_label.h"
#include "shell/facilities/page_callback.h"

namespace orvale::shell {}  // namespace orvale::shell
