/*
 * Tests the config plugin that make_config_plugin builds over a ConfigManager. The fixture gives
 * the manager a starting record with theme "light" and runs the plugin's setup against a FakeHost,
 * which puts the manager in the host's state. call() then runs one command handler as the shell
 * would and hands back its single reply. The tests check the plugin's name, commands and initial
 * script, that the first managed store is kept, and what get_storage_dir and set_config answer.
 * They also check that refused arguments leave the record and file untouched, what store failures
 * answer, and the refusal before setup.
 */
#include "plugins/config/config_plugin.h"

#include <gtest/gtest.h>

#include "config/test_support.h"
#include "libs/config/json_form.h"
#include "libs/config/toml_form.h"
#include "support/fake_host.h"

namespace orvale::plugins::config {
namespace {

using orvale::config::Config;
using orvale::config::config_to_json;
using orvale::config::default_config;
using orvale::config::write_config_toml;
using orvale::config::testing::read_file;
using orvale::config::testing::TempFolder;
using orvale::testing::LogCapture;

using orvale::testing::FakeHost;

class ConfigPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config start = default_config();
    start.theme = "light";
    // Creating the manager must not write the file: RefusedArgumentsChangeNothing expects
    // config.toml to still be absent.
    manager = std::make_shared<ConfigManager>(dir / "config.toml", start);
    // The folder callback returns the temporary folder, and that path is what get_storage_dir
    // answers.
    auto built = make_config_plugin(manager, [this] { return dir.path(); });
    ASSERT_TRUE(built.ok());
    plugin = std::move(built).value();
    plugin.setup(host);
  }

  // Calls a command the way the shell does and returns its reply.
  ipc::Reply call(const std::string& command, Json args = Json::object()) {
    std::optional<ipc::Reply> reply;
    ipc::CommandContext ctx;
    ctx.command = command;
    ctx.window_label = "main";
    ctx.args = std::move(args);
    ctx.host = &host;
    // A handler must answer exactly once; a second answer fails here and a missing one fails after
    // the handler returns.
    ctx.respond = [&](ipc::Reply r) {
      EXPECT_FALSE(reply.has_value()) << "answered twice";
      reply = std::move(r);
    };
    plugin.commands.at(command)(std::move(ctx));
    EXPECT_TRUE(reply.has_value()) << "never answered";
    // The fallback error reply lets the test go on after "never answered" has already been
    // reported.
    return reply.value_or(ipc::Reply::error("no reply"));
  }

  TempFolder dir;
  FakeHost host;
  std::shared_ptr<ConfigManager> manager;
  ipc::Plugin plugin;
};

TEST_F(ConfigPluginTest, PluginShapeAndInitialScript) {
  EXPECT_EQ(plugin.name, "config");
  std::vector<std::string> names;
  for (const auto& [name, _] : plugin.commands) names.push_back(name);
  // The expected names are in alphabetical order, so this relies on the command table being walked
  // in that order.
  EXPECT_EQ(names, (std::vector<std::string>{"get_config", "get_storage_dir", "set_config"}));
  EXPECT_EQ(host.state().get<ConfigManager>(), manager);

  Config start = manager->get().value();
  ASSERT_TRUE(plugin.init_script.has_value());
  // The comparison is exact, so the leading newline and the indentation around the two assignments
  // are part of the expected text.
  EXPECT_EQ(*plugin.init_script, "\n            window.__PELLORY_INITIAL_CONFIG = " + config_to_json(start) +
                                     ";\n            window.__PELLORY_PLATFORM = \"linux\";\n        ");
  // Right after start get_config answers the same text the page was given.
  auto reply = call("get_config");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, config_to_json(start));
}

TEST_F(ConfigPluginTest, SetupKeepsTheFirstManagedStore) {
  auto other = std::make_shared<ConfigManager>(dir / "other.toml", default_config());
  // A second plugin over another manager runs its setup on the same host; the host must still hold
  // the first manager.
  auto second = make_config_plugin(other, [] { return std::filesystem::path("/x"); });
  ASSERT_TRUE(second.ok());
  second.value().setup(host);
  EXPECT_EQ(host.state().get<ConfigManager>(), manager);
}

TEST_F(ConfigPluginTest, GetStorageDirAnswersTheFolderAsAString) {
  auto reply = call("get_storage_dir");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, dump_json(Json(dir.path().string())));
}

TEST_F(ConfigPluginTest, SetConfigReplacesTheRecordAndRewritesTheFile) {
  LogCapture log;
  // An empty object is a complete record, because every missing key takes its default. The reply
  // body is the JSON text "null", and the file is rewritten as the default record's TOML.
  auto reply = call("set_config", Json{{"config", Json::object()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(call("get_config").body, config_to_json(default_config()));
  EXPECT_EQ(read_file(dir / "config.toml"), write_config_toml(default_config()));

  auto changed = Json::parse(call("get_config").body);
  changed["audio_volume"] = 0.3;
  changed["library_folders"] = {"/music"};
  ASSERT_TRUE(call("set_config", Json{{"config", changed}}).ok);
  // get_config's text must equal the page's own object dumped again, so the key order and the
  // float form "0.3" survive the round trip.
  EXPECT_EQ(call("get_config").body, dump_json(changed));
  EXPECT_NE(read_file(dir / "config.toml").find("audio_volume = 0.3\n"), std::string::npos);
  // One log line for each of the two accepted set_config calls in this test.
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(ConfigPluginTest, RefusedArgumentsChangeNothing) {
  const std::string before = call("get_config").body;
  struct Case {
    Json args;
    std::string error;
  };
  // Each refusal is the reader's description prefixed with "invalid args `config` for command
  // `set_config`: ", the same descriptions that json_form_test checks.
  const Case cases[] = {
      {Json::object(),
       "invalid args `config` for command `set_config`: command set_config missing required key config"},
      {Json{{"config", {{"audio_repeat", "Twice"}}}},
       "invalid args `config` for command `set_config`: unknown variant `Twice`, expected one of `All`, `One`, `None`"},
      {Json{{"config", {{"library_sort_order", "Desc"}}}},
       "invalid args `config` for command `set_config`: unknown variant `Desc`, expected `Asc` or `Dsc`"},
      {Json{{"config", nullptr}},
       "invalid args `config` for command `set_config`: invalid type: null, expected struct Config"},
      {Json{{"config", {{"audio_volume", 1e300}}}},
       "invalid args `config` for command `set_config`: invalid value: floating point `1e+300`, expected a finite f32"},
  };
  for (const auto& c : cases) {
    auto reply = call("set_config", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, c.error);
  }
  // No refused call changes the record or creates the file.
  EXPECT_EQ(call("get_config").body, before);
  EXPECT_FALSE(std::filesystem::exists(dir / "config.toml"));
}

TEST_F(ConfigPluginTest, StoreFailuresAnswerTheErrorText) {
  // A folder where the file belongs: the save fails, the record keeps the page's values.
  std::filesystem::create_directories(dir / "config.toml");
  auto reply = call("set_config", Json{{"config", {{"theme", "dark"}}}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "Is a directory");
  EXPECT_EQ(manager->get().value().theme, "dark");

  // Once the manager is poisoned, both commands answer the same text, and building a plugin fails
  // too, because building reads the record for the initial script.
  manager->poison();
  const std::string poisoned =
      "An error occurred while manipulating the config: poisoned lock: another task failed inside";
  EXPECT_EQ(call("get_config").body, poisoned);
  EXPECT_EQ(call("set_config", Json{{"config", Json::object()}}).body, poisoned);
  EXPECT_FALSE(make_config_plugin(manager, [] { return std::filesystem::path(); }).ok());
}

// Without setup the manager is not in the host's state, so the command answers the shell's
// standard refusal naming "configManager" and the command.
TEST(ConfigPluginStateTest, CommandsBeforeSetupGetTheShellsRefusal) {
  FakeHost host;
  auto manager = std::make_shared<ConfigManager>("/nonexistent/config.toml", default_config());
  auto plugin = make_config_plugin(manager, [] { return std::filesystem::path("/x"); }).value();
  std::optional<ipc::Reply> reply;
  ipc::CommandContext ctx;
  ctx.command = "get_config";
  ctx.host = &host;
  ctx.respond = [&](ipc::Reply r) { reply = std::move(r); };
  plugin.commands.at("get_config")(std::move(ctx));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, ipc::state_not_managed_text("configManager", "get_config"));
}

}  // namespace
}  // namespace orvale::plugins::config
