// The facilities' argument and refusal rules, kept free of GTK and WebKit so they can be tested
// without a display. Each facility file turns these answers into GTK, GIO or D-Bus calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"
#include "shell/facilities/rules/test_answers.h"
#include "shell/facilities/rules/window_state_file.h"
#include "shell/facilities/rules/notification_icon.h"
#include "shell/facilities/rules/message_dialog.h"
#include "shell/facilities/rules/menu_items.h"
#include "shell/facilities/rules/theme.h"
#include "shell/facilities/rules/uri_list.h"
#include "shell/facilities/rules/dropped_paths.h"
#include "shell/facilities/rules/lexical_path.h"
#include "shell/facilities/rules/url_scope.h"

namespace orvale::shell::rules {}  // namespace orvale::shell::rules
