/*
 * Keeps a copy of each web view's latest button or key press, with its monotonic arrival time, as
 * object data on the view. Storing a new press under the same key frees the previous one.
 * last_press hands the copy back only while it is recent enough.
 */
#include "shell/last_press.h"

namespace orvale::shell {
namespace {

constexpr const char* kLastPressKey = "orvale-last-press";

struct Press {
  // The event is copied because the one GTK passes to the handler lives only for the signal; the
  // copy is freed with the Press.
  explicit Press(const GdkEvent* e) : event(gdk_event_copy(e)), received_us(g_get_monotonic_time()) {}
  Press(const Press&) = delete;
  Press& operator=(const Press&) = delete;
  ~Press() { gdk_event_free(event); }

  GdkEvent* event;
  gint64 received_us;  // monotonic
};

gboolean on_press(GtkWidget* view, GdkEvent* event, gpointer) {
  // a double or triple click comes after its own single press, which is kept
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS)
    g_object_set_data_full(G_OBJECT(view), kLastPressKey, new Press(event),
                           [](gpointer p) { delete static_cast<Press*>(p); });
  return FALSE;  // the page gets the press as before
}

}  // namespace

void keep_last_press(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_press), nullptr);
}

const GdkEvent* last_press(WebKitWebView* view, std::chrono::milliseconds within) {
  auto* press = static_cast<const Press*>(g_object_get_data(G_OBJECT(view), kLastPressKey));
  if (!press) return nullptr;
  // The age is in microseconds and compared with the millisecond bound through chrono's
  // conversion: with within at 500 ms, a press 500000 µs old still counts and one 500001 µs old
  // does not.
  const auto age = std::chrono::microseconds(g_get_monotonic_time() - press->received_us);
  return age <= within ? press->event : nullptr;
}

}  // namespace orvale::shell
