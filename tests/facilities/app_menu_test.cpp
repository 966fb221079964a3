// The native menu's table, accelerators and commands, without a display.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plugins/app_menu/commands.h"
#include "plugins/app_menu/menu_model.h"

namespace orvale::plugins::app_menu {
namespace {

namespace fs = std::filesystem;

// Flattens menu_bar() into the top labels and one marker per item: "-" for a separator, the id for
// an own item, and the label in parentheses for any other kind. One comparison then checks order,
// kinds and ids together.
TEST(MenuModel, FiveSubmenusWithTheirItemsInOrder) {
  std::vector<std::string> tops;
  std::vector<std::string> ids;
  for (const auto& s : menu_bar()) {
    tops.push_back(s.label);
    for (const auto& i : s.items)
      ids.push_back(i.kind == MenuItem::Kind::Separator ? "-"
                    : i.kind == MenuItem::Kind::Own     ? i.id
                                                        : "(" + i.label + ")");
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"文件(&F)", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"add_music_folder",
                                           "-",
                                           "(Quit)",
                                           "(Undo)",
                                           "(Redo)",
                                           "-",
                                           "(Cut)",
                                           "(Copy)",
                                           "(Paste)",
                                           "(Select All)",
                                           "jump_to_playing_track",
                                           "-",
                                           "go_to_library",
                                           "go_to_playlists",
                                           "go_to_settings",
                                           "-",
                                           "reload",
                                           "toggle_devtools",
                                           "minimize",
                                           "(About)",
                                           "report_an_issue"}));
}

// Only the go_to ids and jump_to_playing_track map to Action::Emit and carry an event name; the
// other own ids have a dedicated action and no event. A case variant of an id, the empty string
// and quit give Action::None and no event.
TEST(MenuModel, ItemsMapToTheirActionsAndEvents) {
  struct Case {
    const char* id;
    Action action;
    std::optional<std::string> event;
  } cases[] = {
      {"go_to_library", Action::Emit, "GoToLibrary"},
      {"go_to_playlists", Action::Emit, "GoToPlaylists"},
      {"go_to_settings", Action::Emit, "GoToSettings"},
      {"jump_to_playing_track", Action::Emit, "JumpToPlayingTrack"},
      {"add_music_folder", Action::AddMusicFolder, std::nullopt},
      {"reload", Action::Reload, std::nullopt},
      {"toggle_devtools", Action::ToggleDevtools, std::nullopt},
      {"minimize", Action::Minimize, std::nullopt},
      {"report_an_issue", Action::ReportIssue, std::nullopt},
      {"Go_To_Library", Action::None, std::nullopt},  // ids compare exactly
      {"", Action::None, std::nullopt},
      {"quit", Action::None, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(action_for_id(c.id), c.action) << c.id;
    EXPECT_EQ(event_for_id(c.id), c.event) << c.id;
  }
}

// CmdOrCtrl maps to <Primary> and Ctrl to <Control>. A letter key is lowercased, a named key like
// F5 keeps its case, and punctuation becomes its key name, so "Ctrl++" is Ctrl with the plus key.
// An empty string, an unknown modifier or a missing key all give the empty string.
TEST(MenuModel, AcceleratorsInGtkNames) {
  struct Case {
    const char* in;
    const char* gtk;
  } cases[] = {
      {"Ctrl+O", "<Control>o"},
      {"CmdOrCtrl+T", "<Primary>t"},
      {"CmdOrCtrl+,", "<Primary>comma"},
      {"CmdOrCtrl+Alt+I", "<Primary><Alt>i"},
      {"Shift+F5", "<Shift>F5"},
      {"Ctrl++", "<Control>plus"},
      {"", ""},
      {"Hyper+X", ""},
      {"Ctrl+", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_accelerator_name(c.in), c.gtk) << c.in;
  // Every own item's accelerator converts.
  for (const auto& s : menu_bar())
    for (const auto& i : s.items)
      if (!i.accelerator.empty()) {
        EXPECT_FALSE(gtk_accelerator_name(i.accelerator).empty()) << i.accelerator;
      }
}

// A single & before a character becomes GTK's _ mnemonic marker, and a doubled && becomes a
// literal &. An existing _ is doubled so GTK shows it instead of reading it as a mnemonic. Text
// with neither is unchanged.
TEST(MenuModel, AmpersandMarksTheMnemonic) {
  EXPECT_EQ(gtk_mnemonic_label("文件(&F)"), "文件(_F)");
  EXPECT_EQ(gtk_mnemonic_label("Rock_&&_Roll"), "Rock__&__Roll");
  EXPECT_EQ(gtk_mnemonic_label("添加音乐文件夹..."), "添加音乐文件夹...");
}

// Records the window operations; either may be told to fail.
class FakeWindows : public WindowControl {
 public:
  // Each call appends one entry naming the window and the operation, so tests can check the order
  // of window and bar operations.
  std::vector<std::string> calls;
  // When set, the matching method still records its call, then returns a host error.
  bool bar_fails = false, show_fails = false;
  Result<void> set_menu_bar_visible(const std::string& label, bool visible) override {
    calls.push_back(label + (visible ? " bar shown" : " bar hidden"));
    if (bar_fails) return AppError::host("no bar");
    return {};
  }
  Result<void> show_window(const std::string& label) override {
    calls.push_back(label + " shown");
    if (show_fails) return AppError::host("no window");
    return {};
  }
};

// Each test gets a folder named after the process id and the test, plus a ConfigManager for
// config.toml there with default settings. The file appears only after something saves.
class AppMenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvale-appmenu-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    manager_ = std::make_unique<config::ConfigManager>(dir_ / "config.toml", config::Config{});
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Reads config.toml whole; when the file is absent the stream fails and the result is empty.
  std::string file_text() {
    std::ifstream in(dir_ / "config.toml");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::unique_ptr<config::ConfigManager> manager_;
  FakeWindows windows_;
};

// Both commands change the window's bar first, then store menu_bar_visible and write the file. A
// repeated hide still calls the window and saves, so neither command compares against the current
// value.
TEST_F(AppMenuCommands, ShowAndHideChangeTheBarThenSave) {
  ASSERT_TRUE(show_menu_bar(windows_, *manager_, "main"));
  EXPECT_TRUE(manager_->get()->menu_bar_visible);
  EXPECT_NE(file_text().find("menu_bar_visible = true"), std::string::npos);
  ASSERT_TRUE(hide_menu_bar(windows_, *manager_, "main"));
  ASSERT_TRUE(hide_menu_bar(windows_, *manager_, "main"));  // already hidden: saved again
  EXPECT_FALSE(manager_->get()->menu_bar_visible);
  EXPECT_NE(file_text().find("menu_bar_visible = false"), std::string::npos);
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"main bar shown", "main bar hidden", "main bar hidden"}));
}

// A failed window call is returned as is, and neither the setting in memory nor the file changes.
// The saved setting never gets ahead of the window.
TEST_F(AppMenuCommands, ABarThatCannotChangeSavesNothing) {
  windows_.bar_fails = true;
  auto r = show_menu_bar(windows_, *manager_, "main");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "no bar");
  EXPECT_FALSE(manager_->get()->menu_bar_visible);
  EXPECT_FALSE(fs::exists(dir_ / "config.toml"));
}

// show_window_with_bar shows the window first, then applies the stored setting, which is false by
// default. set_menu_bar_visible changes the stored value without any window call, so the second
// show brings the bar.
TEST_F(AppMenuCommands, ShowWindowAppliesTheSavedBarAndSavesNothing) {
  ASSERT_TRUE(show_window_with_bar(windows_, *manager_, "main"));
  ASSERT_TRUE(manager_->set_menu_bar_visible(true));
  ASSERT_TRUE(show_window_with_bar(windows_, *manager_, "main"));
  EXPECT_EQ(windows_.calls,
            (std::vector<std::string>{"main shown", "main bar hidden", "main shown", "main bar shown"}));
}

// After poison() the settings can't be read. show_window_with_bar then falls back to hiding the
// bar instead of failing, although true was stored before.
TEST_F(AppMenuCommands, ShowWindowHidesTheBarWhenTheSettingsCannotBeRead) {
  ASSERT_TRUE(manager_->set_menu_bar_visible(true));
  manager_->poison();
  ASSERT_TRUE(show_window_with_bar(windows_, *manager_, "main"));
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"main shown", "main bar hidden"}));
}

// The error is returned before the bar is touched, so the calls hold only the show attempt.
TEST_F(AppMenuCommands, AWindowThatCannotBeShownLeavesTheBarAlone) {
  windows_.show_fails = true;
  auto r = show_window_with_bar(windows_, *manager_, "main");
  ASSERT_FALSE(r);
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"main shown"}));
}

}  // namespace
}  // namespace orvale::plugins::app_menu
