/*
 * Turns the page's JSON menu description into a tree of MenuEntry values, converts a popup's
 * anchor into window pixels, and picks the entry an automation answer names. parse_menu_items and
 * parse_menu_entry call each other for submenus, and the first faulty entry stops the whole parse.
 * find_menu_choice flattens the tree with collect_items, so a choice by text and a choice by
 * number see the same depth-first order.
 */
#include "shell/facilities/rules/menu_items.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace orvale::shell::rules {

namespace {

// A missing kind reads as "" and ends in the unknown-kind error; a separator ignores every other
// field.
Result<MenuEntry> parse_menu_entry(const Json& item, const std::string& where) {
  if (!item.is_object()) return AppError::host(where + ": a menu entry must be an object");
  std::string kind = item.value("kind", "");
  MenuEntry e;
  // Items and submenus share this check: text is required, and enabled is optional, with null
  // leaving the default true.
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
    // The nested list is parsed on its own, so positions in a submenu's errors restart at 1.
    auto children = parse_menu_items(item["items"]);
    if (!children) return children.take_error();
    e.items = std::move(*children);
    return e;
  }
  return AppError::host(where + ": unknown menu entry kind `" + kind + "`");
}

// Disabled submenus contribute no items, so their items can be neither counted nor chosen.
// Disabled items themselves are kept here and refused later.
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

Result<std::optional<MenuAnchor>> parse_menu_anchor(const Json& args) {
  if (!args.is_object() || !args.contains("at") || args["at"].is_null()) return std::optional<MenuAnchor>{};
  const Json& at = args["at"];
  if (!at.is_object()) return AppError::host("the menu's place `at` must be an object");
  // a place far beyond any screen is no place: the numbers are kept where whole pixels can hold them
  constexpr double kLimit = 1e6;
  MenuAnchor anchor;
  // Each tuple points into anchor, so one loop checks and stores all four values. The flag marks
  // the sizes, which may not be negative: width -1 fails, while x -1 is accepted.
  for (auto [name, field, sized] :
       {std::tuple{"x", &anchor.x, false}, std::tuple{"y", &anchor.y, false}, std::tuple{"width", &anchor.width, true},
        std::tuple{"height", &anchor.height, true}}) {
    const std::string key = name;
    if (!at.contains(key) || !at[key].is_number())
      return AppError::host("the menu's place `at` has no number `" + key + "`");
    const double value = at[key].get<double>();
    if (!std::isfinite(value) || std::abs(value) > kLimit || (sized && value < 0))
      return AppError::host("the menu's place `at` has an impossible `" + key + "`");
    *field = value;
  }
  return std::optional<MenuAnchor>{anchor};
}

PixelRect anchor_in_window(const MenuAnchor& at, double zoom, int view_x, int view_y) {
  // The negated test also catches NaN, so a zoom that is zero, negative, NaN or infinite counts as
  // 1.
  if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1;
  // The view's zoom has no upper bound: a scaled place is kept where an int holds it, far off any screen.
  constexpr double kPixelLimit = 1 << 24;
  auto pixel = [&](double value) { return std::clamp(value, -kPixelLimit, kPixelLimit); };
  // Flooring the near edges and ceiling the far ones covers every pixel touched. For example, x
  // 10.5 and width 2 at zoom 1 give left 10 and right 13, so the width is 3.
  const double left = pixel(std::floor(at.x * zoom)), top = pixel(std::floor(at.y * zoom));
  const double right = pixel(std::ceil((at.x + at.width) * zoom));
  const double bottom = pixel(std::ceil((at.y + at.height) * zoom));
  PixelRect rect;
  rect.x = static_cast<int>(left) + view_x;
  rect.y = static_cast<int>(top) + view_y;
  // A zero-size anchor still gives a 1x1 rectangle.
  rect.width = std::max(1, static_cast<int>(right - left));
  rect.height = std::max(1, static_cast<int>(bottom - top));
  return rect;
}

const MenuEntry* find_menu_choice(const std::vector<MenuEntry>& entries, const Json& choice) {
  std::vector<const MenuEntry*> items;
  collect_items(entries, items);
  // Numbers count every collected item, disabled ones included, so choosing a disabled item's
  // number gives none. Zero, negatives and positions past the end also give none; the cast is
  // reached only after n is known to be positive.
  if (choice.is_number_integer()) {
    auto n = choice.get<std::int64_t>();
    if (n <= 0 || static_cast<std::uint64_t>(n) > items.size() || !items[n - 1]->enabled) return nullptr;
    return items[n - 1];
  }
  // Text must match exactly, and the first enabled match in depth-first order wins.
  if (choice.is_string())
    for (const auto* e : items)
      if (e->enabled && e->text == choice.get<std::string>()) return e;
  return nullptr;
}

}  // namespace orvale::shell::rules
