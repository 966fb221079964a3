/*
 * Checks how the roaming config folder and the storage folder under it are chosen. An absolute
 * XDG_CONFIG_HOME wins, otherwise HOME's .config is used. A missing or relative home either yields
 * nothing or falls back to the account's home, as the caller asks. Some tests change the real
 * environment through ScopedEnv, so they read and write process-wide state.
 */
#include "libs/utils/storage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvale::utils {
namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // Saves the old value before changing it, so the destructor can put it back; a null value unsets
  // the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  // Empty when the variable was unset at construction, so the destructor unsets it rather than
  // setting an empty string.
  std::optional<std::string> old_;
};

TEST(RoamingFolder, XdgConfigHomeWhenAbsoluteElseHomeConfig) {
  using std::filesystem::path;
  EXPECT_EQ(roaming_dir("/x/cfg", "/home/u"), path("/x/cfg"));
  EXPECT_EQ(roaming_dir("relative", "/home/u"), path("/home/u/.config"));
  EXPECT_EQ(roaming_dir("", "/home/u"), path("/home/u/.config"));
  EXPECT_EQ(roaming_dir(nullptr, "/home/u"), path("/home/u/.config"));
  EXPECT_EQ(roaming_dir(nullptr, nullptr), std::nullopt);
  // An empty home counts as missing, so a relative XDG path with it gives no folder.
  EXPECT_EQ(roaming_dir("rel", ""), std::nullopt);
}

// Start-up stops without a home folder; the storage folder's own lookup asks the user database.
TEST(RoamingFolder, AMissingOrRelativeHomeIsNamedByTheCaller) {
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    EXPECT_EQ(roaming_dir(nullptr, home, MissingHome::NoFolder), std::nullopt) << (home ? home : "(unset)");
    auto account = roaming_dir(nullptr, home, MissingHome::AccountHome);
    ASSERT_TRUE(account.has_value());
    EXPECT_TRUE(account->is_absolute());
    EXPECT_EQ(account->filename(), ".config");
  }
  EXPECT_EQ(roaming_dir("/x/cfg", nullptr, MissingHome::NoFolder), std::filesystem::path("/x/cfg"));
}

TEST(StorageDirTest, FollowsXdgConfigHomeOnlyWhenAbsolute) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string storage;
  };
  const std::vector<Case> cases = {
      {"/cfg", "/home/u", "/cfg/orvale"},
      {"relative/cfg", "/home/u", "/home/u/.config/orvale"},
      {"", "/home/u", "/home/u/.config/orvale"},
      {nullptr, "/home/u", "/home/u/.config/orvale"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(get_storage_dir(), std::filesystem::path(c.storage)) << (c.xdg ? c.xdg : "(unset)");
    // In each case the storage folder is the orvale subfolder of the roaming folder.
    EXPECT_EQ(roaming_dir(), get_storage_dir().parent_path());
  }
}

TEST(StorageDirTest, WithoutHomeVariableUsesTheAccountsHome) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto roaming = roaming_dir();
  ASSERT_TRUE(roaming.has_value());
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_EQ(roaming->filename(), ".config");
}

}  // namespace
}  // namespace orvale::utils
