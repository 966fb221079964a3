// The `window-state` facility: each window's size, position, maximized state, decorations and
// fullscreen state are restored when it is created and saved when it closes, never its visibility.
// The file is <roaming>/<identifier>/.window-state.json.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/window_state.h"
#include "shell/facilities/rules/window_state_file.h"
#include "shell/shell.h"

namespace orvale::shell {

// An unrealized window has no GdkWindow and gives false. Otherwise any bit of state set in the
// window's GDK state gives true.
bool window_has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & state);
}

namespace {

constexpr const char* kTarget = "orvale::shell::window_state";

// The last size and position each window had while neither maximized nor fullscreen.
std::map<std::string, rules::WindowGeometry>& normal_geometry() {
  // Every created window gets an entry here, empty if need be, so that saving lists it. A width of
  // 0 means no normal geometry is known yet.
  static std::map<std::string, rules::WindowGeometry> geometry;
  return geometry;
}

std::optional<std::filesystem::path> state_file() {
  // None when there is no roaming folder, and then neither restore nor save touches a file.
  return rules::window_state_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                  Shell::current().context().identifier);
}

void remember(const std::string& label, GtkWindow* w) {
  if (!gtk_widget_get_realized(GTK_WIDGET(w))) return;
  // Maximized and fullscreen sizes are skipped, so the entry keeps the size to return to when the
  // window is unmaximized.
  if (gtk_window_is_maximized(w) || window_has_state(w, GDK_WINDOW_STATE_FULLSCREEN)) return;
  // operator[] creates the entry if it is missing.
  auto& g = normal_geometry()[label];
  gtk_window_get_size(w, &g.width, &g.height);
  gtk_window_get_position(w, &g.x, &g.y);
  g.has_position = true;
}

void restore(const std::string& label, GtkWindow* w) {
  auto path = state_file();
  if (!path) return;
  std::ifstream in(*path);
  // A missing path, an unreadable file or a missing entry leaves the window as it was created.
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto g = rules::window_state_entry(text.str(), label);
  if (!g) return;
  // Stored so that a save before any configure-event still writes the restored geometry.
  normal_geometry()[label] = *g;
  gtk_window_resize(w, g->width, g->height);  // the minimum size still holds
  if (g->has_position) gtk_window_move(w, g->x, g->y);
  gtk_window_set_decorated(w, g->decorated);
  // Maximize and fullscreen come after the resize and move, so the saved size is the one the
  // window returns to.
  if (g->maximized) gtk_window_maximize(w);
  if (g->fullscreen) gtk_window_fullscreen(w);
}

}  // namespace

void save_window_states() {
  auto path = state_file();
  if (!path) return;
  std::vector<std::pair<std::string, rules::WindowGeometry>> windows;
  for (auto& [label, normal] : normal_geometry()) {
    GtkWindow* w = Shell::current().window(label);
    // Windows the shell no longer holds are skipped. on_window_destroyed clears the whole table,
    // so the save must run at delete-event, before destroy.
    if (!w) continue;
    remember(label, w);
    // operator[] on a key that exists adds nothing, so the loop's iteration is not disturbed.
    rules::WindowGeometry g = normal_geometry()[label];
    // A window never remembered (width 0) is saved at its current size.
    if (g.width <= 0) gtk_window_get_size(w, &g.width, &g.height);
    g.maximized = gtk_window_is_maximized(w);
    g.fullscreen = window_has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
    g.decorated = gtk_window_get_decorated(w);
    windows.emplace_back(label, g);
  }
  // With no window to save, the old file is left as it is.
  if (windows.empty()) return;
  std::error_code ec;
  // An error here is ignored; the write that follows reports it.
  std::filesystem::create_directories(path->parent_path(), ec);
  // Written beside the file and renamed over it, so a failed write leaves the old state.
  auto temp = *path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << rules::window_state_text(windows);
    if (!out.flush()) {
      log::error(kTarget, "Could not write " + temp.string());
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  // The rename replaces the old file in one step.
  std::filesystem::rename(temp, *path, ec);
  if (ec) log::error(kTarget, "Could not write " + path->string() + ": " + ec.message());
}

ipc::Plugin make_window_state_plugin() {
  ipc::Plugin p;
  p.name = "window-state";
  p.on_window_event = [](ipc::Host&, const std::string& label, const std::string& event) {
    if (event != "created") return;
    GtkWindow* w = Shell::current().window(label);
    if (!w) return;
    // Registers the label before restore, so the window is saved at close even without a saved
    // entry.
    normal_geometry()[label];  // known from now on, saved at close
    restore(label, w);
    // A heap copy of the label, owned by the configure-event connection and deleted by its destroy
    // notify.
    auto* name = new std::string(label);
    g_signal_connect_data(
        w, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
          remember(*static_cast<std::string*>(data), GTK_WINDOW(widget));
          // FALSE lets GTK go on with the configure event.
          return FALSE;
        }),
        name, [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); }, GConnectFlags(0));
    g_signal_connect(w, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       save_window_states();
                       // FALSE lets the close go on, so the window is destroyed after the save.
                       return FALSE;
                     }),
                     nullptr);
  };
  return p;
}

}  // namespace orvale::shell
