// The application icon (icons/icon.png of the application's resources), compiled into the program so an
// installation cannot lose it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace orvale::plugins::app_menu {

// Decoded to RGBA pixels; null when the bytes are not a PNG image (a broken build). The caller owns it.
GdkPixbuf* load_app_icon();
// Where the icon comes from, for the failure message.
std::string app_icon_path();

}  // namespace orvale::plugins::app_menu
