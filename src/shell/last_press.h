// The latest press of a mouse button or a key that a web view received, for what the page asks for in
// answer to it one command round trip later (a context menu), and for what the shell does after the
// page has handled it (the Tab key's order starting over).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>

namespace orvale::shell {

// From now on `view` keeps a copy of each button press and key press it receives, the latest only.
void keep_last_press(WebKitWebView* view);

// The latest press that `view` received, when it came no more than `within` ago; null otherwise. The
// view owns it: it lasts until the view's next press.
const GdkEvent* last_press(WebKitWebView* view, std::chrono::milliseconds within);

}  // namespace orvale::shell
