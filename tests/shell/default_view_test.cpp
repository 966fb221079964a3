// The start page: where the first load goes, and the `set` command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libs/config/manager.h"
#include "libs/log/log.h"
#include "plugins/default_view/default_view_plugin.h"
#include "support/fake_host.h"

namespace orvale::plugins::default_view {
namespace {

namespace fs = std::filesystem;
using orvale::config::DefaultView;

// The shared page-less host that also records where it was sent.
class FakeHost : public orvale::testing::FakeHost {
 public:
  // Records each navigation as "label url" in one string, so tests compare whole navigations, and
  // always reports success.
  bool navigate(std::string_view label, std::string_view url) override {
    navigations.emplace_back(std::string(label) + " " + std::string(url));
    return true;
  }
  std::vector<std::string> navigations;
};

// A target comes back only for label "main", a finished load (third argument true) and a URL
// without '#': the page plus "#/" and the route. A bare trailing '#' already counts as a fragment
// and gives none.
TEST(DefaultViewTarget, OnlyTheFinishedLoadOfMainWithoutAFragment) {
  const std::string page = "orvale://localhost/index.html";
  EXPECT_EQ(default_view_target("main", page, true, DefaultView::Artists), page + "#/artists");
  EXPECT_EQ(default_view_target("main", page, true, DefaultView::Library), page + "#/library");
  EXPECT_EQ(default_view_target("main", page, true, DefaultView::Playlists), page + "#/playlists");
  EXPECT_EQ(default_view_target("main", page, false, DefaultView::Library), std::nullopt);
  EXPECT_EQ(default_view_target("main", page + "#/playlists", true, DefaultView::Library), std::nullopt);
  EXPECT_EQ(default_view_target("main", page + "#", true, DefaultView::Library), std::nullopt);
  EXPECT_EQ(default_view_target("other", page, true, DefaultView::Library), std::nullopt);
}

class DefaultViewPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so each test and each concurrent run
    // of the binary gets its own config.toml.
    dir = fs::temp_directory_path() / ("orvale-dv-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto config = config::default_config();
    // Artists differs from the Playlists that the set test stores, so a stored change is visible.
    config.default_view = DefaultView::Artists;
    manager = std::make_shared<config::ConfigManager>(dir / "config.toml", config);
    // The set command finds the config manager through the host's managed state; a host without it
    // gets the "state not managed" reply checked in the last test.
    host.state().manage(manager);
    // Captures each log record as "target: message", so tests check both the logging target and
    // the text.
    log::set_sink([this](log::Level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(target) + ": " + std::string(message));
    });
  }
  void TearDown() override {
    // The sink captures this fixture, so it is cleared before the fixture goes away.
    log::set_sink({});
    fs::remove_all(dir);
  }
  ipc::Reply set(Json args) {
    ipc::Reply reply;
    ipc::CommandContext ctx;
    ctx.command = "set";
    ctx.args = std::move(args);
    ctx.host = &host;
    // The reply is read right after the command call, so this helper only sees a respond made
    // before the command returns.
    ctx.respond = [&](ipc::Reply r) { reply = std::move(r); };
    plugin.commands.at("set")(std::move(ctx));
    return reply;
  }
  fs::path dir;
  FakeHost host;
  std::shared_ptr<config::ConfigManager> manager;
  std::vector<std::string> lines;
  ipc::Plugin plugin = make_default_view_plugin();
};

TEST_F(DefaultViewPlugin, FirstLoadGoesToTheConfiguredRoute) {
  // A load that has not finished sends nowhere.
  plugin.on_page_load(host, "main", "orvale://localhost/index.html", false);
  EXPECT_TRUE(host.navigations.empty());
  plugin.on_page_load(host, "main", "orvale://localhost/index.html", true);
  EXPECT_EQ(host.navigations, std::vector<std::string>{"main orvale://localhost/index.html#/artists"});
  EXPECT_EQ(lines, std::vector<std::string>{"orvale::plugins::default_view: Navigating to '/artists'"});
  // The navigated URL now carries "#/artists", so its own finished load is left alone and only one
  // navigation stays.
  plugin.on_page_load(host, "main", "orvale://localhost/index.html#/artists", true);
  EXPECT_EQ(host.navigations.size(), 1u);
}

TEST_F(DefaultViewPlugin, SetStoresTheViewAndRewritesTheFile) {
  auto r = set({{"defaultView", "Playlists"}});
  EXPECT_TRUE(r.ok);
  // A successful set answers the JSON text "null".
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(manager->get()->default_view, DefaultView::Playlists);
  std::ifstream in(dir / "config.toml");
  std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("default_view = \"Playlists\""), std::string::npos);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "orvale::plugins::default_view: Default view set to 'Playlists'");
  // Setting the view changes the stored setting and the file, but does not move the open page.
  EXPECT_TRUE(host.navigations.empty());
}

TEST_F(DefaultViewPlugin, SetRefusesBadArgumentsAndChangesNothing) {
  // Without the defaultView key the reply names the missing key.
  auto missing = set(Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "invalid args `defaultView` for command `set`: command set missing required key defaultView");
  // Variant names match exactly: lower-case "playlists" is refused like the unknown "Albums".
  for (const char* bad : {"playlists", "Albums"}) {
    auto r = set({{"defaultView", bad}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind("invalid args `defaultView` for command `set`: unknown variant", 0), 0u) << r.body;
  }
  // Refused calls leave the setting at the fixture's Artists and log nothing.
  EXPECT_EQ(manager->get()->default_view, DefaultView::Artists);
  EXPECT_TRUE(lines.empty());
}

TEST_F(DefaultViewPlugin, SetWithoutTheStoreAnswersTheShellsText) {
  // A fresh host with no managed config manager.
  FakeHost empty;
  ipc::Reply reply;
  ipc::CommandContext ctx;
  ctx.command = "set";
  ctx.args = {{"defaultView", "Library"}};
  ctx.host = &empty;
  ctx.respond = [&](ipc::Reply r) { reply = std::move(r); };
  plugin.commands.at("set")(std::move(ctx));
  EXPECT_EQ(reply.body,
            "state not managed for field `configManager` on command `set`. You must call `.manage()` before using "
            "this command");
}

}  // namespace
}  // namespace orvale::plugins::default_view
