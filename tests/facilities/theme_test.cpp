// The effective theme, when it changes, and `set_theme`'s argument.
#include <gtest/gtest.h>

#include "shell/facilities/rules/theme.h"

namespace orvale::shell::rules {
namespace {

// A fixed theme decides whenever it is set; otherwise, in these cases, a portal value of 1 gives
// dark and 2 gives light whatever the GTK flag, while with 0, 7 or no portal value the result
// follows the GTK flag.
TEST(Theme, FixedWinsThenPortalThenGtk) {
  struct Case {
    std::optional<std::string> fixed;
    std::optional<std::uint32_t> portal;
    bool gtk_dark;
    const char* effective;
  } cases[] = {
      {"dark", 2, false, "dark"},        {"light", 1, true, "light"},     {std::nullopt, 1, false, "dark"},
      {std::nullopt, 2, true, "light"},  {std::nullopt, 0, true, "dark"}, {std::nullopt, std::nullopt, false, "light"},
      {std::nullopt, 7, false, "light"},
  };
  for (const auto& c : cases) EXPECT_EQ(effective_theme({c.fixed, c.portal, c.gtk_dark}), c.effective);
}

TEST(Theme, TheChangeIsReportedOnlyWhenTheEffectiveThemeChanges) {
  // update returns the effective theme only when it differs from the previous call's, and on the
  // first call; a fixed theme hides portal changes, and releasing it reports nothing if the system
  // value matches.
  ThemeTracker tracker;
  EXPECT_EQ(tracker.update({std::nullopt, std::nullopt, false}), "light");  // the first value
  EXPECT_EQ(tracker.update({std::nullopt, 2, false}), std::nullopt);        // still light
  EXPECT_EQ(tracker.update({"light", std::nullopt, false}), std::nullopt);  // fixed, but the same
  EXPECT_EQ(tracker.update({"dark", std::nullopt, false}), "dark");
  EXPECT_EQ(tracker.update({"dark", 2, false}), std::nullopt);        // the system cannot change it now
  EXPECT_EQ(tracker.update({std::nullopt, 1, false}), std::nullopt);  // released, the system is dark too
  EXPECT_EQ(tracker.update({std::nullopt, 2, false}), "light");
}

// Only the exact strings dark and light, or a JSON null given as an empty inner value, are
// accepted; matching is case-sensitive and other JSON types are refused.
TEST(Theme, SetThemeTakesDarkLightOrNull) {
  EXPECT_EQ(*theme_argument(Json("dark")), "dark");
  EXPECT_EQ(*theme_argument(Json("light")), "light");
  EXPECT_EQ(*theme_argument(Json()), std::nullopt);
  EXPECT_FALSE(theme_argument(Json("Dark")));
  EXPECT_FALSE(theme_argument(Json("__system")));
  EXPECT_FALSE(theme_argument(Json(1)));
}

}  // namespace
}  // namespace orvale::shell::rules
