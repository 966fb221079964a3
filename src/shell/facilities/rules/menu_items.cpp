#include "shell/facilities/rules/menu_items.h"

#include <cstdint>

namespace orvale::shell::rules {

namespace {

Result<MenuEntry> parse_menu_entry(const Json& item, const std::string& where) {
  if (!item.is_object()) return AppError::host(where + ": a menu entry must be an object");
  std::string kind = item.value("kind", "");
  MenuEntry e;
  auto text_of = [&](MenuEntry& entry) -> Result<void> {
    if (!item.contains("text") || !item["text"].is_string()) return AppError::host(where + ": missing text");
    entry.text = item["text"].get<std::string>();
    if (item.contains("enabled") && !item["enabled"].is_null()) {
      if (!item["enabled"].is_boolean()) return AppError::host(where + ": enabled must be a boolean");
      entry.enabled = item["enabled"].get<bool>();
    }
    return {};
  };
  if (kind == "separator") {
    e.kind = MenuEntry::Kind::Separator;
    return e;
  }
  if (kind == "item") {
    e.kind = MenuEntry::Kind::Item;
    if (!item.contains("id") || !item["id"].is_string()) return AppError::host(where + ": missing id");
    e.id = item["id"].get<std::string>();
    if (auto r = text_of(e); !r) return r.take_error();
    return e;
  }
  if (kind == "submenu") {
    e.kind = MenuEntry::Kind::Submenu;
    if (auto r = text_of(e); !r) return r.take_error();
    if (!item.contains("items") || !item["items"].is_array()) return AppError::host(where + ": missing items");
    auto children = parse_menu_items(item["items"]);
    if (!children) return children.take_error();
    e.items = std::move(*children);
    return e;
  }
  return AppError::host(where + ": unknown menu entry kind `" + kind + "`");
}

void collect_items(const std::vector<MenuEntry>& entries, std::vector<const MenuEntry*>& out) {
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Item) out.push_back(&e);
    if (e.kind == MenuEntry::Kind::Submenu && e.enabled) collect_items(e.items, out);
  }
}

}  // namespace

Result<std::vector<MenuEntry>> parse_menu_items(const Json& items) {
  if (!items.is_array()) return AppError::host("menu items must be a list");
  std::vector<MenuEntry> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto e = parse_menu_entry(items[i], "menu entry " + std::to_string(i + 1));
    if (!e) return e.take_error();
    out.push_back(std::move(*e));
  }
  return out;
}

const MenuEntry* find_menu_choice(const std::vector<MenuEntry>& entries, const Json& choice) {
  std::vector<const MenuEntry*> items;
  collect_items(entries, items);
  if (choice.is_number_integer()) {
    auto n = choice.get<std::int64_t>();
    if (n <= 0 || static_cast<std::uint64_t>(n) > items.size() || !items[n - 1]->enabled) return nullptr;
    return items[n - 1];
  }
  if (choice.is_string())
    for (const auto* e : items)
      if (e->enabled && e->text == choice.get<std::string>()) return e;
  return nullptr;
}

}  // namespace orvale::shell::rules
