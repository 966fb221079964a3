#include "shell/tooltip_passthrough.h"

#include <gtk/gtk.h>

namespace orvale::shell {
namespace {

bool is_tooltip_window(GtkWidget* widget) {
  return GTK_IS_WINDOW(widget) && gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
}

// GTK 3 sets the input shape of a widget's window again when the widget is realized, and a child without
// a window of its own (the tooltip's label) sets its parent's to none: so the empty shape is given again
// each time a part of a tooltip window maps. Its children map before the window itself shows, so the
// shape is in place before the tooltip is on the screen.
gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(g_value_get_object(&params[0])));
  if (is_tooltip_window(top)) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(top, nothing);
    cairo_region_destroy(nothing);
  }
  return TRUE;  // stays for every later map
}

}  // namespace

void let_tooltips_pass_the_pointer() {
  // the tooltip windows are GTK's own (one per display, made when first needed): every widget's map is
  // looked at instead
  static const gulong hook =
      g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  (void)hook;
}

}  // namespace orvale::shell
