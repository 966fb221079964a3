// The `menu` facility's run-time menus: the page's description read into entries, and the entry an
// automation test answer picks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"

namespace orvale::shell::rules {

struct MenuEntry {
  enum class Kind { Item, Separator, Submenu } kind = Kind::Item;
  std::string id;    // items only
  std::string text;  // items and submenus; shown literally
  bool enabled = true;
  std::vector<MenuEntry> items;  // submenus only
};
// A rectangle of the page that a menu opens at, in CSS pixels from the viewport's top-left corner.
struct MenuAnchor {
  double x = 0, y = 0, width = 0, height = 0;
};
// Whole pixels of a window.
struct PixelRect {
  int x = 0, y = 0, width = 1, height = 1;
};

// Reads the page's description: {kind:'item',id,text,enabled}, {kind:'separator'} or
// {kind:'submenu',text,enabled,items}. Fails with a text naming the fault.
Result<std::vector<MenuEntry>> parse_menu_items(const Json& items);
// Reads a popup's optional `at`: none when absent or null, else an object of four finite numbers `x`, `y`,
// `width` and `height`, within a million pixels, the sizes not negative. Fails with a text naming the fault.
Result<std::optional<MenuAnchor>> parse_menu_anchor(const Json& args);
// The anchor in the coordinates of the web view's window: scaled by the page's zoom, moved by where the
// view lies in that window, widened to the whole pixels it touches (at least one).
PixelRect anchor_in_window(const MenuAnchor& at, double zoom, int view_x, int view_y);
// The enabled item with this text (depth-first), or its 1-based position among all items when `choice`
// is a number; none when nothing matches.
const MenuEntry* find_menu_choice(const std::vector<MenuEntry>& entries, const Json& choice);

}  // namespace orvale::shell::rules
