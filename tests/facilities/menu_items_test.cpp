// Run-time menus: the page's description read whole or refused, and the test answers' choice.
#include <gtest/gtest.h>

#include "shell/facilities/rules/menu_items.h"

namespace orvale::shell::rules {
namespace {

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

}  // namespace
}  // namespace orvale::shell::rules
