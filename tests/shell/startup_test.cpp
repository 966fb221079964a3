// The display-free start-up steps: the legacy move, the compatibility environment,
// the injected start-up scripts and the context thread's stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libs/init/startup.h"

namespace orvale::init {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the temp directory, named from the process id and the test's
// name (e.g. "orvale-roaming-4242-NothingToMove"), so tests and concurrent runs never share files.
class LegacyMove : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("orvale-roaming-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that ended before TearDown.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// With no legacy folder, the call still succeeds but reports false, and it creates no new folder.
TEST_F(LegacyMove, NothingToMove) {
  auto r = migrate_legacy_config_folder(root.string());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_FALSE(fs::exists(root / "orvale"));
}

TEST_F(LegacyMove, LegacyFolderAloneIsRenamedWithItsContents) {
  fs::create_directories(root / "pellory");
  std::ofstream(root / "pellory" / "config.toml") << "theme = \"dark\"\n";
  // Capture must start before the call so the rename message is caught.
  testing::internal::CaptureStdout();
  auto r = migrate_legacy_config_folder(root.string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Renamed config folder from pellory to orvale\n");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(fs::exists(root / "orvale" / "config.toml"));
  EXPECT_FALSE(fs::exists(root / "pellory"));
}

// When both folders exist, neither is touched and the result is false.
TEST_F(LegacyMove, BothPresentLeavesBothUntouched) {
  fs::create_directories(root / "pellory");
  fs::create_directories(root / "orvale");
  auto r = migrate_legacy_config_folder(root.string());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(fs::exists(root / "pellory"));
}

// The legacy name is moved whatever it is, so a plain file becomes a plain file under the new
// name.
TEST_F(LegacyMove, AFileNamedLikeTheLegacyFolderIsMovedToo) {
  std::ofstream(root / "pellory") << "x";
  auto r = migrate_legacy_config_folder(root.string());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(fs::is_regular_file(root / "orvale"));
}

TEST_F(LegacyMove, ARefusedRenameIsAnIoError) {
  fs::create_directories(root / "pellory");
  // Read and execute only: entries can be listed but not renamed, so the move must fail.
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores these permission bits, so the rename would succeed and there would be no failure
  // to check.
  if (::geteuid() == 0) GTEST_SKIP() << "root may rename in a read-only folder";
  auto r = migrate_legacy_config_folder(root.string());
  // Write access is restored before any ASSERT can return early, so TearDown can still delete the
  // folder.
  fs::permissions(root, fs::perms::owner_all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::IO);
}

// Both variables are cleared before and after, so outside settings cannot mask the false case and
// later tests see none.
TEST(WaylandCompat, SetsBothVariablesOnlyWhenOn) {
  ::unsetenv("GDK_BACKEND");
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  apply_wayland_compat(false);
  EXPECT_EQ(std::getenv("GDK_BACKEND"), nullptr);
  apply_wayland_compat(true);
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  ::unsetenv("GDK_BACKEND");
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

// Compares exact bytes, including newlines and indentation; the config JSON is inserted verbatim,
// while the platform string has its quote and backslash escaped.
TEST(StartupScripts, AreByteExact) {
  EXPECT_EQ(initial_config_script(R"({"language":"zh-CN"})", "linux"),
            "\n            window.__PELLORY_INITIAL_CONFIG = {\"language\":\"zh-CN\"};\n"
            "            window.__PELLORY_PLATFORM = \"linux\";\n        ");
  EXPECT_EQ(initial_config_script("{}", "a\"b\\"),
            "\n            window.__PELLORY_INITIAL_CONFIG = {};\n"
            "            window.__PELLORY_PLATFORM = \"a\\\"b\\\\\";\n        ");
  EXPECT_EQ(initial_queue_script("null"), "\n            window.__PELLORY_INITIAL_QUEUE = null;\n        ");
  EXPECT_EQ(initial_queue_script("[]"), "\n            window.__PELLORY_INITIAL_QUEUE = [];\n        ");
  EXPECT_EQ(stream_url_script("http://127.0.0.1:4321/abc"),
            "window.__PELLORY_STREAM_SERVER_URL = \"http://127.0.0.1:4321/abc\";");
}

TEST(StartupLine, ArgumentsInDebugForm) {
  EXPECT_EQ(debug_list({"/usr/bin/orvale"}), R"(["/usr/bin/orvale"])");
  // Each argument is quoted, with quotes, backslashes and newlines escaped, and arguments are
  // joined by ", ".
  EXPECT_EQ(debug_list({"/o", "a \"b\".mp3", "c\\d", "e\nf"}), R"(["/o", "a \"b\".mp3", "c\\d", "e\nf"])");
  EXPECT_EQ(debug_list({}), "[]");
}

TEST(ContextThread, RunsWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // The size is read inside the thread itself; any value from 8 MiB up to just under 9 MiB passes.
  ASSERT_TRUE(run_on_thread_with_stack([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);
}

}  // namespace
}  // namespace orvale::init
