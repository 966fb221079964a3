// The answer an automation test has written for a popup or dialog, so the end-to-end tests can go
// through them without a user.
#pragma once

#include <optional>
#include <string_view>

#include "libs/ipc/json.h"

namespace orvale::shell {

// The test answer for `key` when the automation switch is on and ORVALE_TEST_ANSWERS names a file
// holding one; otherwise none, and the popup or dialog waits for the user.
std::optional<Json> automation_answer(std::string_view key);

}  // namespace orvale::shell
