// The native menu bar as data: its submenus and items, the accelerators in GTK's names, and what each
// item does. Display-free; app_menu_plugin.cpp builds the GTK bar from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::plugins::app_menu {

// What choosing an item does.
enum class Action {
  None,            // an id no item has
  Emit,            // send an event with payload null to every listener
  AddMusicFolder,  // folder picker, then AddLibraryFolders
  Reload,
  ToggleDevtools,
  Minimize,
  ReportIssue,
  // The shell's predefined items.
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  About,
};

struct MenuItem {
  enum class Kind { Own, Predefined, Separator } kind = Kind::Own;
  std::string label;        // with "&" before the letter Alt selects, as written in the table
  std::string id;           // own items
  std::string accelerator;  // as written ("CmdOrCtrl+L"); empty for none
  Action action = Action::None;
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// The five submenus, left to right: "文件(&F)", "Edit", "View", "Window", "Help".
const std::vector<Submenu>& menu_bar();

// The action of an own item's id, compared exactly; Action::None for any other id.
Action action_for_id(std::string_view id);
// The event an Emit item sends ("GoToLibrary" for go_to_library ...); none for other ids.
std::optional<std::string> event_for_id(std::string_view id);

// An accelerator in GTK's names: "CmdOrCtrl+Alt+I" -> "<Primary><Alt>i", "Ctrl+O" -> "<Control>o",
// "CmdOrCtrl+," -> "<Primary>comma". Empty when the text names no key or an unknown modifier.
std::string gtk_accelerator_name(std::string_view accelerator);

// "&" marks the mnemonic letter: "文件(&F)" -> "文件(_F)"; a literal "_" is doubled and "&&" is "&".
std::string gtk_mnemonic_label(std::string_view label);

}  // namespace orvale::plugins::app_menu
