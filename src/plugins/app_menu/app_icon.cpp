/*
 * Decodes the compiled-in PNG bytes into a pixbuf that always has an alpha channel, and gives
 * their path for failure messages.
 */
#include "plugins/app_menu/app_icon.h"

#include "shell/window_icon.h"  // the window's icon, compiled in once

namespace orvale::plugins::app_menu {

GdkPixbuf* load_app_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, shell::kWindowIconPng, sizeof shell::kWindowIconPng, nullptr);
  // Close runs even after a failed write, so the loader is finished before it is released; either
  // failure gives null.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    // The decoded pixbuf belongs to the loader: the extra reference, or the new copy made by
    // add_alpha, is what outlives the unref below.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    pixbuf = rgba;
  }
  g_object_unref(loader);
  return pixbuf;
}

std::string app_icon_path() { return shell::kWindowIconPath; }

}  // namespace orvale::plugins::app_menu
