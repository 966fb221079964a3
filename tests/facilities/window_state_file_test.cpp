// Where .window-state.json lives, and its text written and read back.
#include <gtest/gtest.h>

#include "shell/facilities/rules/window_state_file.h"

namespace orvale::shell::rules {
namespace {

namespace fs = std::filesystem;

// An absolute configuration folder is used as given; a relative one is treated like a missing one,
// falling back to .config under the home folder, and with neither there is no file.
TEST(WindowState, FileLivesUnderTheIdentifierInTheRoamingFolder) {
  EXPECT_EQ(window_state_file("/x/conf", "/home/u", "app.orvale.player"),
            fs::path("/x/conf/app.orvale.player/.window-state.json"));
  EXPECT_EQ(window_state_file("relative", "/home/u", "id"), fs::path("/home/u/.config/id/.window-state.json"));
  EXPECT_EQ(window_state_file(nullptr, "/home/u", "id"), fs::path("/home/u/.config/id/.window-state.json"));
  EXPECT_EQ(window_state_file(nullptr, nullptr, "id"), std::nullopt);
}

TEST(WindowState, RoundTripWithoutVisibility) {
  WindowGeometry g;
  g.width = 1000;
  g.height = 700;
  g.x = 12;
  g.y = -5;
  g.has_position = true;
  g.maximized = true;
  g.decorated = false;
  std::string text = window_state_text({{"main", g}});
  EXPECT_EQ(text.find("visible"), std::string::npos);
  auto back = window_state_entry(text, "main");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1000);
  EXPECT_EQ(back->y, -5);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->decorated);
  EXPECT_FALSE(back->fullscreen);
  EXPECT_FALSE(window_state_entry(text, "other"));
  // window_state_entry gives nothing for text that is not a JSON object, an entry that is not an
  // object, a zero size, a size written as a string, or a number too large for the field.
  for (const char* bad : {"", "{", "[]", R"({"main": 3})", R"({"main": {"width": 0, "height": 5}})",
                          R"({"main": {"width": "900", "height": 550}})", R"({"main": {"width": 9e99, "height": 5}})"})
    EXPECT_FALSE(window_state_entry(bad, "main")) << bad;
  // Without x and y the entry still parses, with has_position unset and decorated defaulting to
  // true.
  auto no_position = window_state_entry(R"({"main": {"width": 900, "height": 550}})", "main");
  ASSERT_TRUE(no_position);
  EXPECT_FALSE(no_position->has_position);
  EXPECT_TRUE(no_position->decorated);
}

}  // namespace
}  // namespace orvale::shell::rules
