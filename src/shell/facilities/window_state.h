// The `window-state` facility's part the rest of the program calls: saving every window's geometry
// now (before quitting), and the GDK state test it and the `window` facility use.
#pragma once

#include <gtk/gtk.h>

namespace orvale::shell {

// True when the window is realized and in `state` (fullscreen, iconified, ...).
bool window_has_state(GtkWindow* window, GdkWindowState state);

// Writes .window-state.json with the current geometry of every window (the window-state facility).
void save_window_states();

}  // namespace orvale::shell
