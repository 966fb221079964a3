// The automation tests' answers to popups and dialogs, read from the file they name.
#pragma once

#include <optional>
#include <string_view>

#include "libs/ipc/json.h"

namespace orvale::shell::rules {

// Under the automation switch, ORVALE_TEST_ANSWERS may name a JSON file read at every popup and
// dialog: {"menu": <item text or 1-based number, or null to dismiss>, "message": true|false,
// "open": <path, list of paths or null>}. A key that is absent leaves that popup to the user.
std::optional<Json> test_answer(const char* answers_file, std::string_view key);

}  // namespace orvale::shell::rules
