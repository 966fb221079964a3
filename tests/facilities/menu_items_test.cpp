// Run-time menus: the page's description read whole or refused, and the test answers' choice.
#include <gtest/gtest.h>

#include <tuple>

#include "shell/facilities/rules/menu_items.h"

namespace orvale::shell::rules {
namespace {

// parse_menu_items returns all entries or nothing: one malformed entry at any depth refuses the
// whole list. An item needs a string id and text; enabled is optional and defaults to true, but
// must be a bool when present. A submenu needs text and an items array, a separator needs nothing
// more, and any other kind or a non-array top level is refused. Text with underscores and
// ampersands is kept as given.
TEST(RuntimeMenu, TheDescriptionIsReadWholeOrRefused) {
  auto entries = parse_menu_items(Json::parse(R"([
    {"kind": "item", "id": "1", "text": "1 track selected", "enabled": false},
    {"kind": "separator"},
    {"kind": "submenu", "text": "Add to playlist", "enabled": true, "items": [
      {"kind": "item", "id": "2", "text": "Create new playlist...", "enabled": true},
      {"kind": "item", "id": "3", "text": "_Road & Rain_"}]},
    {"kind": "item", "id": "4", "text": "Copy \"A\""}])"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_FALSE((*entries)[0].enabled);
  EXPECT_EQ((*entries)[1].kind, MenuEntry::Kind::Separator);
  ASSERT_EQ((*entries)[2].items.size(), 2u);
  EXPECT_EQ((*entries)[2].items[1].text, "_Road & Rain_");
  EXPECT_TRUE((*entries)[2].items[1].enabled);

  const char* refused[] = {
      R"({"kind": "item"})",
      R"([{"kind": "item", "text": "no id"}])",
      R"([{"kind": "item", "id": 3, "text": "id not text"}])",
      R"([{"kind": "item", "id": "1"}])",
      R"([{"kind": "item", "id": "1", "text": "x", "enabled": "yes"}])",
      R"([{"kind": "submenu", "text": "s"}])",
      R"([{"kind": "submenu", "text": "s", "items": [{"kind": "other"}]}])",
      R"([{"kind": "check", "id": "1", "text": "x"}])",
      R"([7])",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_menu_items(Json::parse(text))) << text;
}

// An enabled item is chosen either by its text, searched into submenus, or by a number counting
// top-level entries from 1. A disabled item, a position past the end, or a null choice gives
// nullptr.
TEST(RuntimeMenu, TestChoicesFindEnabledItemsByTextOrPosition) {
  auto entries = *parse_menu_items(Json::parse(R"([
    {"kind": "item", "id": "a", "text": "Disabled", "enabled": false},
    {"kind": "submenu", "text": "Sub", "enabled": true, "items": [{"kind": "item", "id": "b", "text": "Inner"}]},
    {"kind": "item", "id": "c", "text": "Last"}])"));
  EXPECT_EQ(find_menu_choice(entries, Json("Inner"))->id, "b");
  EXPECT_EQ(find_menu_choice(entries, Json(3))->id, "c");
  EXPECT_EQ(find_menu_choice(entries, Json("Disabled")), nullptr);
  EXPECT_EQ(find_menu_choice(entries, Json(1)), nullptr);
  EXPECT_EQ(find_menu_choice(entries, Json(9)), nullptr);
  EXPECT_EQ(find_menu_choice(entries, Json()), nullptr);
}

// Only the "at" field matters; other keys such as rid and window are ignored. An absent or null
// "at" gives a successful result holding an empty optional. A present value must be an object with
// all four fields numeric. Negative width or height is refused, as are coordinates far too large
// such as 1e300, -2000000 or 4000000, while fractions and a small negative y are accepted.
TEST(RuntimeMenu, APopupsPlaceIsReadWholeOrRefused) {
  auto none = parse_menu_anchor(Json::parse(R"({"rid": 1, "window": "main"})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto null_place = parse_menu_anchor(Json::parse(R"({"rid": 1, "at": null})"));
  ASSERT_TRUE(null_place);
  EXPECT_FALSE(null_place->has_value());

  auto place = parse_menu_anchor(Json::parse(R"({"at": {"x": 12.5, "y": -3, "width": 640, "height": 30}})"));
  ASSERT_TRUE(place);
  ASSERT_TRUE(place->has_value());
  EXPECT_EQ((*place)->x, 12.5);
  EXPECT_EQ((*place)->y, -3);
  EXPECT_EQ((*place)->width, 640);
  EXPECT_EQ((*place)->height, 30);

  const char* refused[] = {
      R"({"at": [1, 2, 3, 4]})",
      R"({"at": "row"})",
      R"({"at": {"x": 1, "y": 2, "width": 3}})",
      R"({"at": {"x": "1", "y": 2, "width": 3, "height": 4}})",
      R"({"at": {"x": 1, "y": 2, "width": -3, "height": 4}})",
      R"({"at": {"x": 1, "y": 2, "width": 3, "height": -0.5}})",
      R"({"at": {"x": 1e300, "y": 2, "width": 3, "height": 4}})",
      R"({"at": {"x": 1, "y": -2000000, "width": 3, "height": 4}})",
      R"({"at": {"x": 1, "y": 2, "width": 3, "height": 4000000}})",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_menu_anchor(Json::parse(text))) << text;
}

// The place is multiplied by zoom and shifted by the view's offset. Then the smallest whole-pixel
// rectangle covering it is taken: for {10.5, 20.25, 100, 29.5} the left edge floors to 10 and the
// right edge 110.5 ceils to 111, so width is 101. Width and height are at least 1, and a zoom of 0
// counts as 1. Edges clamp to plus or minus 1 << 24, so a huge zoom pins x at the bound and leaves
// width 1.
TEST(RuntimeMenu, APlaceOfThePageIsTakenToWholePixelsOfTheViewsWindow) {
  struct Row {
    MenuAnchor at;
    double zoom;
    int view_x, view_y;
    PixelRect expected;
  };
  const Row rows[] = {
      {{0, 106, 900, 30}, 1, 0, 0, {0, 106, 900, 30}},
      // fractions widen to the pixels they touch
      {{10.5, 20.25, 100, 29.5}, 1, 0, 0, {10, 20, 101, 30}},
      // zoomed: CSS pixels are larger on the screen
      {{10, 20, 100, 30}, 1.5, 0, 0, {15, 30, 150, 45}},
      {{10, 20, 100, 30}, 0.5, 0, 0, {5, 10, 50, 15}},
      // a view drawn into its parent's window lies at its allocation there
      {{10, 20, 100, 30}, 1, 7, 40, {17, 60, 100, 30}},
      // never empty: a menu needs a place of a pixel at least
      {{10, 20, 0, 0}, 1, 0, 0, {10, 20, 1, 1}},
      // a zoom the view cannot have counts as none
      {{10, 20, 100, 30}, 0, 0, 0, {10, 20, 100, 30}},
      // a zoom with no upper bound: the place stays where whole pixels hold it, far off any screen
      {{1e6, -1e6, 1e6, 1e6}, 5000, 0, 0, {1 << 24, -(1 << 24), 1, 1 << 24}},
      {{10, 20, 100, 30}, 1e300, 0, 0, {1 << 24, 1 << 24, 1, 1}},
  };
  for (const Row& row : rows) {
    const PixelRect r = anchor_in_window(row.at, row.zoom, row.view_x, row.view_y);
    EXPECT_EQ(std::tuple(r.x, r.y, r.width, r.height),
              std::tuple(row.expected.x, row.expected.y, row.expected.width, row.expected.height))
        << row.at.x << "," << row.at.y << " " << row.at.width << "x" << row.at.height << " zoom " << row.zoom;
  }
}

}  // namespace
}  // namespace orvale::shell::rules
