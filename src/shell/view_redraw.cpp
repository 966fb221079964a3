#include "shell/view_redraw.h"

namespace orvale::shell {
namespace {

constexpr const char* kViewKey = "orvale-view-drawn-whole";

// The window whose X exposes and update area the view's drawing goes through: the view's own when it
// is native, else its nearest native ancestor (the toplevel's).
GdkWindow* native_window_of(GdkWindow* window) {
  while (window && !gdk_window_has_native(window)) window = gdk_window_get_parent(window);
  return window;
}

// Called by GDK with each region about to be redrawn, in `native`'s coordinates; it may widen it.
void widen_to_the_whole_view(GdkWindow* native, cairo_region_t* region) {
  auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(native), kViewKey));
  GdkWindow* own = view ? gtk_widget_get_window(view) : nullptr;
  if (!own) return;
  cairo_rectangle_int_t whole{0, 0, gdk_window_get_width(own), gdk_window_get_height(own)};
  for (GdkWindow* w = own; w && w != native; w = gdk_window_get_parent(w)) {
    int x = 0, y = 0;
    gdk_window_get_position(w, &x, &y);
    whole.x += x;
    whole.y += y;
  }
  if (cairo_region_contains_rectangle(region, &whole) == CAIRO_REGION_OVERLAP_PART)
    cairo_region_union_rectangle(region, &whole);
}

void on_realize(GtkWidget* view, gpointer) {
  GdkWindow* native = native_window_of(gtk_widget_get_window(view));
  if (!native) return;
  g_object_set_data(G_OBJECT(native), kViewKey, view);
  gdk_window_set_invalidate_handler(native, widen_to_the_whole_view);
}

void on_unrealize(GtkWidget* view, gpointer) {
  GdkWindow* native = native_window_of(gtk_widget_get_window(view));
  if (!native || g_object_get_data(G_OBJECT(native), kViewKey) != view) return;
  gdk_window_set_invalidate_handler(native, nullptr);
  g_object_set_data(G_OBJECT(native), kViewKey, nullptr);
}

}  // namespace

void redraw_the_view_whole(WebKitWebView* view) {
  g_signal_connect_after(view, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(view, "unrealize", G_CALLBACK(on_unrealize), nullptr);
  if (gtk_widget_get_realized(GTK_WIDGET(view))) on_realize(GTK_WIDGET(view), nullptr);
}

}  // namespace orvale::shell
