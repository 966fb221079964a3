/*
 * Holds the fixed menu bar and the lookups from item ids to actions and emitted events. It also
 * turns the bar's accelerator strings and &-marked labels into GTK's accelerator and mnemonic
 * syntax, which build_app_menu applies when it builds the bar.
 */
#include "plugins/app_menu/menu_model.h"

#include <cctype>

namespace orvale::plugins::app_menu {
namespace {

// Own items carry an id and an accelerator; they are the only kind action_for_id can find.
MenuItem own(std::string label, std::string id, std::string accelerator, Action action) {
  return {MenuItem::Kind::Own, std::move(label), std::move(id), std::move(accelerator), action};
}
// Predefined items have an empty accelerator, so gtk_accelerator_name returns empty and no
// shortcut is bound for them.
MenuItem predefined(std::string label, Action action) {
  return {MenuItem::Kind::Predefined, std::move(label), {}, {}, action};
}
MenuItem separator() { return {MenuItem::Kind::Separator, {}, {}, {}, Action::None}; }

struct EventItem {
  const char* id;
  const char* event;
};
// Maps the ids of Emit items to the event names sent to the host; an id missing here makes its
// item do nothing.
constexpr EventItem kEvents[] = {
    {"go_to_library", "GoToLibrary"},
    {"go_to_playlists", "GoToPlaylists"},
    {"go_to_settings", "GoToSettings"},
    {"jump_to_playing_track", "JumpToPlayingTrack"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 valid input for std::tolower.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::vector<Submenu>& menu_bar() {
  // Built once, on the first call, and never changed: build_app_menu keeps pointers to its items.
  static const std::vector<Submenu> bar = {
      {"文件(&F)",
       {own("添加音乐文件夹...", "add_music_folder", "Ctrl+O", Action::AddMusicFolder), separator(),
        predefined("Quit", Action::Quit)}},
      {"Edit",
       {predefined("Undo", Action::Undo), predefined("Redo", Action::Redo), separator(), predefined("Cut", Action::Cut),
        predefined("Copy", Action::Copy), predefined("Paste", Action::Paste),
        predefined("Select All", Action::SelectAll)}},
      {"View",
       {own("Jump to playing track", "jump_to_playing_track", "CmdOrCtrl+T", Action::Emit), separator(),
        own("Go to library", "go_to_library", "CmdOrCtrl+L", Action::Emit),
        own("Go to playlists", "go_to_playlists", "CmdOrCtrl+P", Action::Emit),
        own("Go to settings", "go_to_settings", "CmdOrCtrl+,", Action::Emit), separator(),
        own("Reload", "reload", "CmdOrCtrl+R", Action::Reload),
        own("Toggle Developer Tools", "toggle_devtools", "CmdOrCtrl+Alt+I", Action::ToggleDevtools)}},
      {"Window", {own("Minimize", "minimize", "CmdOrCtrl+M", Action::Minimize)}},
      {"Help",
       {predefined("About", Action::About), own("Report an issue", "report_an_issue", "", Action::ReportIssue)}},
  };
  return bar;
}

// A linear search; separators and predefined items never match, so an id like "quit" gives
// Action::None.
Action action_for_id(std::string_view id) {
  for (const auto& submenu : menu_bar())
    for (const auto& item : submenu.items)
      if (item.kind == MenuItem::Kind::Own && item.id == id) return item.action;
  return Action::None;
}

std::optional<std::string> event_for_id(std::string_view id) {
  for (const auto& e : kEvents)
    if (id == e.id) return std::string(e.event);
  return std::nullopt;
}

// Example "CmdOrCtrl+Alt+I": the parts become <Primary> and <Alt>, then the single letter is
// lowercased, giving "<Primary><Alt>i". Any unknown modifier makes the whole result empty.
std::string gtk_accelerator_name(std::string_view accelerator) {
  if (accelerator.empty()) return {};
  std::string mods;
  std::string key;
  std::size_t start = 0;
  while (true) {
    auto plus = accelerator.find('+', start);
    // A trailing "+" names the plus key itself ("Ctrl++").
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string_view::npos;
    std::string_view part =
        accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      key = std::string(part);
      break;
    }
    std::string m = lower(part);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmdorcontrol")
      mods += "<Primary>";
    else if (m == "ctrl" || m == "control")
      mods += "<Control>";
    else if (m == "alt" || m == "option")
      mods += "<Alt>";
    else if (m == "shift")
      mods += "<Shift>";
    else if (m == "super" || m == "meta" || m == "cmd" || m == "command")
      mods += "<Super>";
    else
      return {};
    start = plus + 1;
  }
  // A string ending in a separator, such as "Ctrl+", leaves no key and so gives no accelerator.
  if (key.empty()) return {};
  static const std::pair<const char*, const char*> kNames[] = {
      {",", "comma"},       {".", "period"},       {"/", "slash"},      {";", "semicolon"}, {"'", "apostrophe"},
      {"[", "bracketleft"}, {"]", "bracketright"}, {"\\", "backslash"}, {"-", "minus"},     {"=", "equal"},
      {"+", "plus"},        {"`", "grave"},        {" ", "space"},
  };
  for (const auto& [text, name] : kNames)
    if (key == text) return mods + name;
  if (key.size() == 1) {
    // A single symbol missing from the table above, such as "!", gives an empty name, so no
    // accelerator is bound.
    if (!std::isalnum(static_cast<unsigned char>(key[0]))) return {};
    return mods + lower(key);
  }
  // Named keys keep GTK's spelling for the common ones ("F5", "Delete", "Escape" ...).
  return mods + key;
}

// "&&" becomes a literal '&', a lone '&' becomes GTK's mnemonic marker '_', and a real '_' is
// doubled to stay visible. For example, "a&&b_&c" becomes "a&b___c", and "(&F)" becomes "(_F)".
std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvale::plugins::app_menu
