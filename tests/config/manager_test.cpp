/*
 * Checks ConfigManager and load_or_replace_config against a real temporary folder. Each setter
 * changes the in-memory record and then rewrites the whole file in the normal form from
 * write_config_toml, logging one line only when the write succeeds. A failed write returns an IO
 * error carrying the system's text, but the record keeps the change. A poisoned lock turns every
 * call into the same Config error. At start-up, a file that cannot be read is replaced by the
 * defaults, and its bytes are kept as config.toml.bad.
 */
#include "libs/config/manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "config/test_support.h"
#include "libs/config/toml_form.h"

namespace orvale::config {
namespace {

using orvale::testing::LogCapture;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The one log line every successful change must produce: the first test makes three changes and
// expects it exactly three times.
const std::string kUpdated = "INFO orvale::plugins::config Config updated";
// Every operation on a poisoned manager must return exactly this text, get included.
const std::string kPoisonedDisplay =
    "An error occurred while manipulating the config: poisoned lock: another task failed inside";

TEST(ConfigManagerTest, EveryChangeRewritesTheWholeFileAndLogsOnce) {
  TempFolder dir;
  LogCapture log;
  ConfigManager manager(dir / "config.toml", default_config());

  ASSERT_TRUE(manager.set_menu_bar_visible(true).ok());
  Config expected = default_config();
  expected.menu_bar_visible = true;
  // The file holds every key of the record, not just the changed one, so it equals the normal form
  // of the whole expected record.
  EXPECT_EQ(read_file(dir / "config.toml"), write_config_toml(expected));

  ASSERT_TRUE(manager.set_sleepblocker(true).ok());
  ASSERT_TRUE(manager.set_default_view(DefaultView::Artists).ok());
  expected.sleepblocker = true;
  expected.default_view = DefaultView::Artists;
  EXPECT_EQ(read_file(dir / "config.toml"), write_config_toml(expected));
  EXPECT_EQ(manager.get().value(), expected);
  EXPECT_EQ(log.lines(), std::vector<std::string>(3, kUpdated));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});  // no temporary file left behind
}

TEST(ConfigManagerTest, SetConfigReplacesEveryKeyLastWriterWins) {
  TempFolder dir;
  Config start = default_config();
  start.theme = "dark";
  start.library_folders = {"/music"};
  ConfigManager manager(dir / "config.toml", start);

  // This change lands first so that the later set_config can be seen to overwrite it.
  ASSERT_TRUE(manager.set_menu_bar_visible(true).ok());
  // The page's object was read before the menu change: its older value wins, and every key it lacks
  // takes the default, not the current value.
  Config from_page = default_config();
  from_page.menu_bar_visible = false;
  ASSERT_TRUE(manager.set_config(from_page).ok());
  // The whole record is replaced: menu_bar_visible is false again, and the theme "dark" and the
  // "/music" folder from the starting record are lost as well.
  EXPECT_EQ(manager.get().value(), default_config());
  EXPECT_EQ(read_file(dir / "config.toml"), write_config_toml(default_config()));
}

TEST(ConfigManagerTest, SaveRecreatesADeletedStorageFolder) {
  TempFolder dir;
  const auto path = dir / "orvale" / "nested" / "config.toml";
  ConfigManager manager(path, default_config());
  // The first save creates both missing parent folders, so the later removal deletes a tree that
  // really existed.
  ASSERT_TRUE(manager.save().ok());
  std::filesystem::remove_all(dir / "orvale");
  // The next setter must create the nested folders again before it can write the file.
  ASSERT_TRUE(manager.set_sleepblocker(true).ok());
  EXPECT_TRUE(read_config_toml(read_file(path)).value().sleepblocker);
}

TEST(ConfigManagerTest, FailedWriteReportsTheSystemTextAndKeepsTheNewRecord) {
  TempFolder dir;
  LogCapture log;
  // A folder where the file should be: the system refuses to write it.
  std::filesystem::create_directories(dir / "config.toml");
  ConfigManager manager(dir / "config.toml", default_config());
  auto saved = manager.set_menu_bar_visible(true);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::IO);
  // The display text is the system's own message for the refused open, passed through unchanged.
  EXPECT_EQ(saved.error().display(), "Is a directory");
  // get still reports the change, although nothing reached the disk.
  EXPECT_TRUE(manager.get().value().menu_bar_visible);
  // No "Config updated" line is logged when the write fails.
  EXPECT_TRUE(log.lines().empty());
  // The failed attempt leaves nothing beside the blocking folder.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});

  // A file where the folder should be.
  write_file(dir / "blocker", "x");
  ConfigManager below_file(dir / "blocker" / "config.toml", default_config());
  auto refused = below_file.save();
  ASSERT_FALSE(refused.ok());
  // Saving below a regular file fails with the system's text as well, even though the parent
  // folders cannot be created.
  EXPECT_EQ(refused.error().display(), "Not a directory");
}

TEST(ConfigManagerTest, ReadOnlyFileIsRefusedAndKeptWhileWritableModesCarryOver) {
  TempFolder dir;
  const auto path = dir / "config.toml";
  ConfigManager manager(path, default_config());
  ASSERT_TRUE(manager.save().ok());

  // A mode set by the user before a save must survive the rewrite.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(manager.set_sleepblocker(true).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The rewritten file still has mode 0600, so the new file takes on the old file's permission
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Root ignores the write bit, so the refusal below cannot be seen under root.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  // Read-only for everyone: even though the folder is writable, the save must fail, and the file
  // must keep its old bytes.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string before = read_file(path);
  auto saved = manager.set_menu_bar_visible(true);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "Permission denied");
  EXPECT_TRUE(manager.get().value().menu_bar_visible);
  EXPECT_EQ(read_file(path), before);
}

TEST(ConfigManagerTest, ALinkedFileIsReplacedBehindItsLink) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "dotfiles");
  write_file(dir / "dotfiles" / "config.toml", "theme = \"dark\"\n");
  // The link's target is relative, so it resolves against the link's own folder.
  std::filesystem::create_symlink("dotfiles/config.toml", dir / "config.toml");
  ConfigManager manager(dir / "config.toml", default_config());
  ASSERT_TRUE(manager.save().ok());
  // The link itself survives the save, and the file it points to receives the new text.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config.toml"));
  EXPECT_EQ(read_file(dir / "dotfiles" / "config.toml"), write_config_toml(default_config()));
}

TEST(ConfigManagerTest, PoisonedLockFailsEveryOperation) {
  TempFolder dir;
  LogCapture log;
  ConfigManager manager(dir / "config.toml", default_config());
  manager.poison();
  std::vector<AppError> errors;
  errors.push_back(manager.get().error());
  errors.push_back(manager.save().error());
  errors.push_back(manager.set_config(default_config()).error());
  errors.push_back(manager.set_sleepblocker(true).error());
  errors.push_back(manager.set_menu_bar_visible(true).error());
  errors.push_back(manager.set_default_view(DefaultView::Playlists).error());
  for (const auto& e : errors) {
    EXPECT_EQ(e.kind(), AppError::Kind::Config);
    EXPECT_EQ(e.display(), kPoisonedDisplay);
  }
  // A poisoned manager touches the disk never and the log never, not even for save.
  EXPECT_TRUE(dir.names().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigManagerTest, ConcurrentChangesLeaveTheFileEqualToTheRecord) {
  TempFolder dir;
  ConfigManager manager(dir / "config.toml", default_config());
  std::vector<std::thread> threads;
  // Four threads make eight changes each: even-numbered threads toggle sleepblocker and
  // odd-numbered threads toggle menu_bar_visible, each followed by a get.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // The value alternates with i. For t = 0 it runs true, false, … and the last change (i =
        // 7) sets false; for t = 1 the last change sets true.
        bool on = (i + t) % 2 == 0;
        if (t % 2 == 0) {
          EXPECT_TRUE(manager.set_sleepblocker(on).ok());
        } else {
          EXPECT_TRUE(manager.set_menu_bar_visible(on).ok());
        }
        EXPECT_TRUE(manager.get().ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  // However the threads interleave, the file must equal the final record, so no write may land out
  // of order with the record change it saves.
  EXPECT_EQ(read_file(dir / "config.toml"), write_config_toml(manager.get().value()));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});
}

TEST(LoadOrReplaceConfigTest, StartUpCases) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    std::string expected_file;        // what config.toml holds afterwards
    // Whether the refused original is copied to config.toml.bad beside the new file.
    bool keeps_bad_copy;
  };
  Config dark = default_config();
  dark.theme = "dark";
  const std::string defaults = write_config_toml(default_config());
  // A readable file is rewritten in normal form, dropping comments and unknown keys. An empty file
  // also counts as valid. Every unreadable case ends with the defaults plus a bad copy.
  const Case cases[] = {
      {"first run", std::nullopt, defaults, false},
      {"valid file is normalised", "# mine\nfoo = 1\n\ntheme = \"dark\"\n", write_config_toml(dark), false},
      {"empty file", "", defaults, false},
      {"syntax error", "theme = \n", defaults, true},
      {"unknown variant", "library_sort_order = \"Desc\"\n", defaults, true},
      {"key given twice", "theme = \"a\"\ntheme = \"b\"\n", defaults, true},
      {"not a number", "audio_volume = nan\n", defaults, true},
      {"not UTF-8", "theme = \"\xff\"\n", defaults, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // The storage folder is left missing in the first-run case, so loading must create it.
    const auto path = dir / "orvale" / "config.toml";
    if (c.file) {
      std::filesystem::create_directories(path.parent_path());
      write_file(path, *c.file);
    }
    auto loaded = load_or_replace_config(path);
    // No case fails: a bad file never stops the start.
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(read_file(path), c.expected_file);
    // The returned record is exactly the one written to disk.
    EXPECT_EQ(write_config_toml(loaded.value()), c.expected_file);
    const auto bad = dir / "orvale" / "config.toml.bad";
    EXPECT_EQ(std::filesystem::exists(bad), c.keeps_bad_copy);
    if (c.keeps_bad_copy) {
      // The bad copy holds the original bytes unchanged, including the invalid ones.
      EXPECT_EQ(read_file(bad), *c.file);
    }
  }
}

// A file already in its normal form is not rewritten: on a full disk the rewrite (a new temporary file)
// would fail and block the start although nothing would change. The same file (inode) with the same
// bytes shows that nothing was written; a file that differs is still rewritten.
TEST(LoadOrReplaceConfigTest, NormalFileIsLeftUntouchedOthersAreRewritten) {
  Config dark = default_config();
  dark.theme = "dark";
  const std::string normal = write_config_toml(dark);
  struct Case {
    const char* name;
    std::string file;
    bool rewritten;
  };
  const Case cases[] = {
      {"exactly the normal form", normal, false},
      {"a comment more", "# mine\n" + normal, true},
      {"a missing key", "theme = \"dark\"\n", true},
      {"a byte-order mark first", "\xEF\xBB\xBF" + normal, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto path = dir / "config.toml";
    write_file(path, c.file);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto loaded = load_or_replace_config(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(loaded.value(), dark);
    EXPECT_EQ(read_file(path), normal);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode means the file was replaced through a new file; the same inode together with the
    // same bytes means nothing was written.
    EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
    // No temporary file is left behind in any case.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});
  }
}

TEST(LoadOrReplaceConfigTest, UnwritableStorageFailsWithTheSystemText) {
  TempFolder dir;
  // A regular file takes the storage folder's name, so the folder cannot be created.
  write_file(dir / "orvale", "a file named like the storage folder");
  auto loaded = load_or_replace_config(dir / "orvale" / "config.toml");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), AppError::Kind::IO);
  EXPECT_EQ(loaded.error().display(), "Not a directory");
}

}  // namespace
}  // namespace orvale::config
