#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "shell/shell.h"

namespace orvale::shell {
namespace {

// The blocking dialogs open now, on the event-loop thread.
std::vector<GtkWindow*>& open_blocking_dialogs() {
  static std::vector<GtkWindow*> dialogs;
  return dialogs;
}

gboolean raise_blocking_dialogs(GtkWidget*, GdkEvent*, gpointer) {
  for (GtkWindow* dialog : open_blocking_dialogs())
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog))) gdk_window_raise(window);
  return FALSE;  // the window handles the event as usual
}

// Runs `dialog` until it is answered and gives the response. It has no parent window, so nothing
// ties it to the main window: a window manager keeps it above the others for its "above" state, and
// without one the shell's windows raise it back whenever they are mapped or restacked (see
// keep_blocking_dialogs_above).
gint run_blocking(GtkWidget* dialog) {
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto& open = open_blocking_dialogs();
  open.push_back(GTK_WINDOW(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  open.erase(std::find(open.begin(), open.end(), GTK_WINDOW(dialog)));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

bool ask_blocking(const std::string& title, const std::string& message, const std::string& affirmative,
                  const std::string& negative) {
  return run_on_main_and_wait(
      [=] {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                                   message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), affirmative.c_str(), GTK_RESPONSE_YES);
        GtkWidget* safe = gtk_dialog_add_button(GTK_DIALOG(dialog), negative.c_str(), GTK_RESPONSE_NO);
        // The affirmative answer may be drastic (the fatal database dialog's reset moves the library and
        // settings away): Enter, or a key pressed before the user read the text, must take the negative one.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        gtk_widget_grab_focus(safe);
        return run_blocking(dialog) == GTK_RESPONSE_YES;
      },
      false);  // no dialog once the loop has ended: the safe answer
}

void tell_blocking(const std::string& title, const std::string& message) {
  run_on_main_and_wait(
      [=] {
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        run_blocking(dialog);
        return true;
      },
      false);
}

void tell_before_loop(const std::string& title, const std::string& message, const std::vector<std::string>& lines) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);

  if (!lines.empty()) {
    // One label a line, each on one line whatever it holds, cut in its middle where the window would
    // otherwise be wider than the screen; a list taller than half the screen scrolls.
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (const auto& line : lines) {
      GtkWidget* label = gtk_label_new(line.c_str());
      gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_container_add(GTK_CONTAINER(list), label);
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled);
    gtk_scrolled_window_set_policy(window, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(window, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(window, TRUE);
    if (area.height > 0) gtk_scrolled_window_set_max_content_height(window, area.height / 2);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), scrolled, TRUE, TRUE,
                       0);
    gtk_widget_show_all(scrolled);
  }
  // Never larger than the screen, so that the whole text and the OK button stay within reach.
  if (area.width > 0 && area.height > 0) {
    GdkGeometry bounds{};
    bounds.max_width = area.width;
    bounds.max_height = area.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(dialog), nullptr, &bounds, GDK_HINT_MAX_SIZE);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void keep_blocking_dialogs_above(GtkWindow* window) {
  g_signal_connect(window, "map-event", G_CALLBACK(raise_blocking_dialogs), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(raise_blocking_dialogs), nullptr);
}

void show_error(const std::string& title, const std::string& message) {
  run_on_main([=] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  });
}

}  // namespace orvale::shell
