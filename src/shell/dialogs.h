// Blocking message dialogs for code that runs off the event loop (the fatal database open).
#pragma once

#include <string>

namespace orvale::shell {

// Shows a modal error dialog without a parent window, titled `title`, with the message shown as plain
// text and two buttons, and waits for the answer. True when `affirmative` was chosen; closing the
// dialog or choosing `negative` gives false. `negative` is the default and focused button, so Enter
// gives false. Must not be called on the event-loop thread; when the loop is not running yet, the
// dialog appears as soon as it is; once the loop has ended, the answer is false.
bool ask_blocking(const std::string& title, const std::string& message, const std::string& affirmative,
                  const std::string& negative);

// Shows an error message box titled `title` without waiting for it. Callable from any thread.
void show_error(const std::string& title, const std::string& message);

}  // namespace orvale::shell
