#include "shell/tooltip_recheck.h"

namespace orvale::shell {
namespace {

// The frames of a change come in quick succession (an animation may go on for long): one look a little
// after the first of them is enough.
constexpr guint kRecheckDelayMs = 150;
constexpr const char* kPendingKey = "orvale-tooltip-recheck";
constexpr auto kButtonsMask =
    GdkModifierType(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

// A motion to where the pointer is now, given to the view only: GTK's own tooltip timing and the rest
// of the window do not see it.
void give_pointer_position(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer) return;
  // a pointer elsewhere (outside the view, over a menu or dialog above it), or one dragging, is not
  // resting over the page
  if (gdk_device_get_window_at_position(pointer, nullptr, nullptr) != window) return;
  double x = 0, y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &state);
  if (state & kButtonsMask) return;
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, int(x), int(y), &root_x, &root_y);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(window));
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  event->motion.x_root = root_x + (x - int(x));
  event->motion.y_root = root_y + (y - int(y));
  event->motion.state = state;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

gboolean recheck(gpointer data) {
  auto* view = GTK_WIDGET(data);
  g_object_set_data(G_OBJECT(view), kPendingKey, nullptr);
  if (gtk_widget_get_has_tooltip(view) && gtk_widget_get_realized(view)) give_pointer_position(view);
  return G_SOURCE_REMOVE;
}

gboolean on_draw(GtkWidget* view, cairo_t*, gpointer) {
  // WebKit gives the view a tooltip only while the pointer is over an element with a title
  if (!gtk_widget_get_has_tooltip(view) || g_object_get_data(G_OBJECT(view), kPendingKey)) return FALSE;
  g_object_set_data(G_OBJECT(view), kPendingKey, GINT_TO_POINTER(1));
  g_timeout_add_full(G_PRIORITY_DEFAULT, kRecheckDelayMs, recheck, g_object_ref(view), g_object_unref);
  return FALSE;
}

}  // namespace

void recheck_tooltip_on_new_frames(WebKitWebView* view) {
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
}

}  // namespace orvale::shell
