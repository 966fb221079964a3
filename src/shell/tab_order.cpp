#include "shell/tab_order.h"

#include <chrono>

#include "shell/last_press.h"

namespace orvale::shell {
namespace {

// WebKit asks for the focus to move one command round trip after the press; a busy machine may take a while.
constexpr std::chrono::milliseconds kPressWithin{5000};
constexpr auto kCommandModifiers =
    GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);

struct TabOrder {
  explicit TabOrder(WebKitWebView* v) : view(v) {
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  TabOrder(const TabOrder&) = delete;
  TabOrder& operator=(const TabOrder&) = delete;
  ~TabOrder() {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }

  WebKitWebView* view;  // null once gone
  // The press given to the page once more (its time and key): each press is given again once at most,
  // so a page with nothing to focus does not send it round for ever.
  bool resent = false;
  guint32 resent_time = 0;
  guint16 resent_keycode = 0;
};

bool is_tab_press(const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS) return false;
  const GdkEventKey& key = event->key;
  const bool tab = key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_ISO_Left_Tab || key.keyval == GDK_KEY_KP_Tab;
  return tab && !(key.state & kCommandModifiers);  // Ctrl+Tab and the like are no moves within the page
}

struct Again {
  Again(WebKitWebView* v, const GdkEvent* e) : view(GTK_WIDGET(g_object_ref(v))), press(gdk_event_copy(e)) {}
  Again(const Again&) = delete;
  Again& operator=(const Again&) = delete;
  ~Again() {
    gdk_event_free(press);
    g_object_unref(view);
  }

  GtkWidget* view;
  GdkEvent* press;
};

gboolean give_again(gpointer data) {
  auto* again = static_cast<Again*>(data);
  if (gtk_widget_has_focus(again->view)) gtk_widget_event(again->view, again->press);
  return G_SOURCE_REMOVE;
}

gboolean on_window_focus(GtkWidget* window, GtkDirectionType direction, gpointer data) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  auto* order = static_cast<TabOrder*>(data);
  if (!order->view || gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(order->view)) return FALSE;
  const GdkEvent* press = last_press(order->view, kPressWithin);
  if (press && is_tab_press(press) &&
      !(order->resent && order->resent_time == press->key.time &&
        order->resent_keycode == press->key.hardware_keycode)) {
    order->resent = true;
    order->resent_time = press->key.time;
    order->resent_keycode = press->key.hardware_keycode;
    // after WebKit has finished with the press that left the page
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, give_again, new Again(order->view, press),
                    [](gpointer a) { delete static_cast<Again*>(a); });
  }
  return TRUE;  // the focus stays on the view
}

}  // namespace

void keep_tab_order_in_page(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_data(
      window, "focus", G_CALLBACK(on_window_focus), new TabOrder(view),
      [](gpointer p, GClosure*) { delete static_cast<TabOrder*>(p); }, GConnectFlags(0));
}

}  // namespace orvale::shell
