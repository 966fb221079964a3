// The display-free steps of start-up: the move of the legacy folder (libs/utils/storage.h finds the
// folders), the compatibility environment, the texts of the three injected start-up scripts, and
// running the application context's build on a thread with a large stack.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"

namespace orvale::init {

inline constexpr const char* kRenamedLine = "Renamed config folder from pellory to orvale";

// Renames <roaming>/pellory to <roaming>/orvale (utils::LEGACY_FOLDER_NAME, STORAGE_FOLDER_NAME) when
// only the legacy one exists. Gives true when it
// renamed, false when there was nothing to do, AppError IO when the rename failed.
Result<bool> migrate_legacy_config_folder(const std::string& roaming);

// Sets GDK_BACKEND=x11 and WEBKIT_DISABLE_COMPOSITING_MODE=1 when `on`; otherwise touches nothing.
void apply_wayland_compat(bool on);

// The argument list in debug form: ["a", "b"], with backslash, quote and control characters escaped
// and bytes that are not UTF-8 shown as U+FFFD.
std::string debug_list(const std::vector<std::string>& args);

// "\n            window.__PELLORY_INITIAL_CONFIG = <json>;\n            window.__PELLORY_PLATFORM = \"linux\";\n "
std::string initial_config_script(std::string_view config_json, std::string_view platform);
// "\n            window.__PELLORY_INITIAL_QUEUE = <json>;\n        "
std::string initial_queue_script(std::string_view queue_json);
// window.__PELLORY_STREAM_SERVER_URL = "<base url>";
std::string stream_url_script(std::string_view base_url);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
// Runs `fn` on a new thread with a stack of `stack_size` bytes and waits for it. False when the thread
// could not be started.
bool run_on_thread_with_stack(const std::function<void()>& fn, std::size_t stack_size = kContextThreadStack);

}  // namespace orvale::init
