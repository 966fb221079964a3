// Blocking message dialogs for code that runs off the event loop (the fatal database open), and for a
// launch that ends before its loop runs.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvale::shell {

// Shows a modal error dialog without a parent window, titled `title`, with the message shown as plain
// text and two buttons, and waits for the answer. True when `affirmative` was chosen; closing the
// dialog or choosing `negative` gives false. `negative` is the default and focused button, so Enter
// gives false. Must not be called on the event-loop thread; when the loop is not running yet, the
// dialog appears as soon as it is; once the loop has ended, the answer is false. Until it is answered
// it stays above the shell's windows, also one the page shows or raises meanwhile.
bool ask_blocking(const std::string& title, const std::string& message, const std::string& affirmative,
                  const std::string& negative);

// Shows a modal error message box without a parent window, with an OK button, and waits until it is
// closed; kept above the shell's windows as ask_blocking's dialog is. Same threads as ask_blocking;
// returns at once once the loop has ended.
void tell_blocking(const std::string& title, const std::string& message);

// Makes `window` (a window of the shell) raise the open blocking dialogs whenever it is mapped or
// restacked, so that it never covers them where no window manager keeps them above it.
void keep_blocking_dialogs_above(GtkWindow* window);

// Shows a modal error message box titled `title` on the calling thread, which must be the event-loop
// thread before the loop runs (a launch that ends without running it), and waits until it is closed.
// Below `message` it lists `lines`, each on a line of its own (a list taller than half the screen
// scrolls); the box is never larger than the screen's work area, a line too wide for it cut in its
// middle. Without a display (GTK not set up) it shows nothing and returns at once.
void tell_before_loop(const std::string& title, const std::string& message, const std::vector<std::string>& lines = {});

// Shows an error message box titled `title` without waiting for it. Callable from any thread.
void show_error(const std::string& title, const std::string& message);

}  // namespace orvale::shell
