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
#include "shell/facilities/rules/window_state_file.h"
#include "shell/facilities/rules/notification_icon.h"
#include "shell/facilities/rules/message_dialog.h"
#include "shell/facilities/rules/menu_items.h"
#include "shell/facilities/rules/theme.h"
#include "shell/facilities/rules/uri_list.h"
#include "shell/facilities/rules/dropped_paths.h"
#include "shell/facilities/rules/lexical_path.h"
#include "shell/facilities/rules/url_scope.h"

namespace orvale::shell::rules {

// ---- automation test answers -----------------------------------------------------------------------

// Under the automation switch, ORVALE_TEST_ANSWERS may name a JSON file read at every popup and
// dialog: {"menu": <item text or 1-based number, or null to dismiss>, "message": true|false,
// "open": <path, list of paths or null>}. A key that is absent leaves that popup to the user.
std::optional<Json> test_answer(const char* answers_file, std::string_view key);

}  // namespace orvale::shell::rules
