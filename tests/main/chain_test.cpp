/*
 * Builds the plugin chain with a real configuration manager in a temporary folder. It checks the
 * names and order of the registered plugins, the scripts they inject into the page and, when
 * enabled, the stream server's listener. The fixture's chain helper captures standard output
 * during registration, so tests can look for the messages plugins print while starting.
 */
#include "main/chain.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "libs/config/config.h"

namespace fs = std::filesystem;
using namespace orvale;

namespace {

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which is why a writable buffer is passed; each test
    // gets its own folder for config.toml.
    std::string tmpl = (fs::temp_directory_path() / "orvale-chain-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Passes the manager, an argument list holding only the executable path, that path again, the
  // temporary folder, the stream server switch and an empty value; a failed registration fails the
  // test, but the registry is still returned.
  shell::PluginRegistry chain(bool stream_server) {
    auto manager = std::make_shared<config::ConfigManager>(dir_ / "config.toml", config::default_config());
    shell::PluginRegistry registry;
    testing::internal::CaptureStdout();
    auto r = app::register_plugin_chain(
        registry, {manager, {"/usr/bin/orvale"}, "/usr/bin/orvale", dir_.string(), stream_server, {}});
    output_ = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return registry;
  }

  // Plugin names in registration order.
  static std::vector<std::string> names(const shell::PluginRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& p : registry.chain()) out.push_back(p.name);
    return out;
  }

  fs::path dir_;
  std::string output_;
};

// The 21 plugins expected in order; the stream server, when enabled, comes after all of them.
const std::vector<std::string> kChain = {"process",
                                         "log",
                                         "single-instance",
                                         "app-close",
                                         "config",
                                         "app-menu",
                                         "cover",
                                         "database",
                                         "debug",
                                         "default-view",
                                         "file_associations",
                                         "sleepblocker",
                                         "clipboard-manager",
                                         "dialog",
                                         "fs",
                                         "opener",
                                         "os",
                                         "prevent-default",
                                         "notification",
                                         "shell",
                                         "window-state"};

TEST_F(ChainTest, TwentyOnePluginsInTheirOrderWithoutTheStreamServer) {
  auto registry = chain(false);
  EXPECT_EQ(names(registry), kChain);
  // Without the stream server, no injected script sets its URL.
  for (const auto& script : registry.scripts())
    EXPECT_EQ(script.find("__PELLORY_STREAM_SERVER_URL"), std::string::npos) << script;
  // the initial settings come first among the injected scripts, then the initial queue (null: no files)
  auto scripts = registry.scripts();
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].rfind("\n            window.__PELLORY_INITIAL_CONFIG = {\"language\":", 0), 0u) << scripts[0];
  EXPECT_EQ(scripts[1], "\n            window.__PELLORY_INITIAL_QUEUE = null;\n        ");
  // The lone argument is reported as a file opened at startup.
  EXPECT_NE(output_.find("[file_associations] Handling opened files at startup: [\"/usr/bin/orvale\"]\n"),
            std::string::npos);
}

TEST_F(ChainTest, TheStreamServerIsTheTwentySecondWithTheBoundPort) {
  auto registry = chain(true);
  auto expected = kChain;
  expected.push_back("stream-server");
  ASSERT_EQ(names(registry), expected);
  const std::string script = *registry.chain().back().init_script;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      script, m, std::regex(R"(window\.__PELLORY_STREAM_SERVER_URL = "http://127\.0\.0\.1:(\d+)/[0-9a-f]{32}";)")))
      << script;
  // the listener is bound already (before any setup hook runs): a client can connect to that port
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port captured by the regex must already accept connections once registration returns; a
  // refused connect fails the test.
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

}  // namespace
