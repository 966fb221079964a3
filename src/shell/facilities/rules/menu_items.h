// The `menu` facility's run-time menus: the page's description read into entries, and the entry an
// automation test answer picks.
#pragma once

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
// Reads the page's description: {kind:'item',id,text,enabled}, {kind:'separator'} or
// {kind:'submenu',text,enabled,items}. Fails with a text naming the fault.
Result<std::vector<MenuEntry>> parse_menu_items(const Json& items);
// The enabled item with this text (depth-first), or its 1-based position among all items when `choice`
// is a number; none when nothing matches.
const MenuEntry* find_menu_choice(const std::vector<MenuEntry>& entries, const Json& choice);

}  // namespace orvale::shell::rules
