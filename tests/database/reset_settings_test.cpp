#include "plugins/db/reset_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "database/test_support.h"
#include "plugins/db/database_plugin.h"
#include "support/fake_host.h"
#include "support/log_capture.h"

namespace orvale::plugins::db {
namespace {

namespace fs = std::filesystem;
using orvale::testing::TempDir;

const auto kWhen = std::chrono::system_clock::from_time_t(1797334927);  // 2026-12-15 11:42:07 UTC
constexpr const char* kStamp = "2026-12-15T114207Z";

// A rename that refuses as a file system would: `refusals` maps a source path to the errno every move of
// it gets; `no_flag` refuses RENAME_NOREPLACE everywhere with EINVAL (NFS, CIFS, many FUSE file systems).
// Everything else is the real call. Each call is recorded.
struct Refusing {
  std::map<fs::path, int> refusals;
  bool no_flag = false;
  std::vector<std::pair<fs::path, unsigned>> calls;

  RenameFunction function() {
    return [this](const char* from, const char* to, unsigned flags) {
      calls.emplace_back(from, flags);
      int refusal = 0;
      if (auto it = refusals.find(from); it != refusals.end()) refusal = it->second;
      if (!refusal && no_flag && (flags & RENAME_NOREPLACE)) refusal = EINVAL;
      if (refusal) {
        errno = refusal;
        return -1;
      }
      return system_rename(from, to, flags);
    };
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under `folder` by its path below it, with its content.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return out;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// A storage folder as the program leaves it: settings, the database, its log, a folder of its own.
fs::path make_storage(const fs::path& parent) {
  const auto storage = parent / "orvale";
  fs::create_directories(storage / "covers");
  std::ofstream(storage / "config.toml") << "language = \"en\"\n";
  std::ofstream(storage / "orvale.db") << "the library";
  std::ofstream(storage / "orvale.log") << "a line\n";
  std::ofstream(storage / "covers" / "a.jpg") << "jpeg";
  return storage;
}

TEST(ResetSettings, TheFolderMovesAsideWholeOrItsEntriesMoveInsideItNothingLost) {
  const std::map<std::string, std::string> kept = {{"config.toml", "language = \"en\"\n"},
                                                   {"orvale.db", "the library"},
                                                   {"orvale.log", "a line\n"},
                                                   {"covers/a.jpg", "jpeg"}};
  struct Case {
    const char* name;
    int folder_refusal;  // what a move of the storage folder itself gets (0: nothing special)
    bool no_flag;
    ResetOutcome::Kind kind;
  };
  for (const Case& c : {
           Case{"an ordinary file system", 0, false, ResetOutcome::Kind::FolderMoved},
           Case{"no RENAME_NOREPLACE (EINVAL): a plain rename to a free name", 0, true,
                ResetOutcome::Kind::FolderMoved},
           Case{"the folder is a mount point (EBUSY)", EBUSY, false, ResetOutcome::Kind::EntriesMoved},
           Case{"a mount point of a file system without the flag", EBUSY, true, ResetOutcome::Kind::EntriesMoved},
           Case{"the folder above may not change (EACCES)", EACCES, false, ResetOutcome::Kind::EntriesMoved},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto storage = make_storage(dir.path());
    Refusing rename;
    rename.no_flag = c.no_flag;
    if (c.folder_refusal) rename.refusals[storage] = c.folder_refusal;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function());
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_TRUE(outcome.left.empty());
    EXPECT_EQ(outcome.error, "");
    if (c.kind == ResetOutcome::Kind::FolderMoved) {
      EXPECT_EQ(outcome.moved_to, dir.path() / (std::string("orvale-") + kStamp));
      EXPECT_FALSE(fs::exists(storage));
    } else {
      // inside the folder, so on its file system; the folder holds nothing else
      EXPECT_EQ(outcome.moved_to, storage / (std::string("orvale-") + kStamp));
      EXPECT_EQ(names_in(storage), std::set<std::string>{std::string("orvale-") + kStamp});
    }
    EXPECT_EQ(contents(outcome.moved_to), kept);
    // a refused flag is asked once per move, then the plain rename follows
    if (c.no_flag && c.kind == ResetOutcome::Kind::FolderMoved) {
      ASSERT_EQ(rename.calls.size(), 2u);
      EXPECT_EQ(rename.calls[0].second, unsigned{RENAME_NOREPLACE});
      EXPECT_EQ(rename.calls[1].second, 0u);
    }
  }
}

TEST(ResetSettings, WhatCannotMoveStaysAndIsNamedAndNothingIsDeleted) {
  // Nothing moves: the storage folder is left exactly as it was, without an empty folder in it.
  {
    TempDir dir;
    const auto storage = make_storage(dir.path());
    const auto before = contents(storage);
    Refusing rename;
    for (const char* name : {"", "config.toml", "orvale.db", "orvale.log", "covers"})
      rename.refusals[*name ? storage / name : storage] = EBUSY;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function());
    EXPECT_EQ(outcome.kind, ResetOutcome::Kind::Incomplete);
    EXPECT_EQ(outcome.error, "Device or resource busy");
    EXPECT_TRUE(outcome.moved_to.empty());
    EXPECT_EQ(outcome.left.size(), 4u);
    EXPECT_EQ(contents(storage), before);
    EXPECT_EQ(names_in(storage), (std::set<std::string>{"config.toml", "orvale.db", "orvale.log", "covers"}));
    EXPECT_EQ(reset_failure_message(outcome, storage),
              "Failed to reset settings: Device or resource busy. Nothing was moved or deleted: to start afresh, "
              "move " +
                  storage.string() + " or what it holds elsewhere yourself.");
  }
  // One entry is a mount point of its own: the rest moves, it stays and is named.
  {
    TempDir dir;
    const auto storage = make_storage(dir.path());
    Refusing rename;
    rename.refusals[storage] = EBUSY;
    rename.refusals[storage / "covers"] = EBUSY;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function());
    EXPECT_EQ(outcome.kind, ResetOutcome::Kind::Incomplete);
    EXPECT_EQ(outcome.moved_to, storage / (std::string("orvale-") + kStamp));
    EXPECT_EQ(outcome.left, std::vector<fs::path>{storage / "covers"});
    EXPECT_EQ(read_file(storage / "covers" / "a.jpg"), "jpeg");
    EXPECT_EQ(read_file(outcome.moved_to / "orvale.db"), "the library");
    EXPECT_EQ(reset_failure_message(outcome, storage),
              "Failed to reset settings: Device or resource busy. Nothing was deleted; the rest went to " +
                  outcome.moved_to.string() + ", but these stayed where they were:\n" + (storage / "covers").string() +
                  "\nTo start afresh, move them elsewhere yourself.");
  }
}

TEST(ResetSettings, APlainRenameNeverLandsOnANameThatCameMeanwhile) {
  // Between the choice of the name and the move, an empty folder appears there: rename(2) would
  // replace it. The move is refused instead and the entries go inside the storage folder.
  TempDir dir;
  const auto storage = make_storage(dir.path());
  const auto aside = dir.path() / (std::string("orvale-") + kStamp);
  Refusing no_flag_here;
  no_flag_here.no_flag = true;
  RenameFunction racing = [&, inner = no_flag_here.function()](const char* from, const char* to, unsigned flags) {
    if (fs::path(from) == storage) fs::create_directory(aside);
    return inner(from, to, flags);
  };
  const auto outcome = move_storage_aside(storage, kWhen, racing);
  EXPECT_TRUE(fs::is_directory(aside));
  EXPECT_TRUE(fs::is_empty(aside));
  EXPECT_EQ(outcome.kind, ResetOutcome::Kind::EntriesMoved);
  EXPECT_EQ(read_file(outcome.moved_to / "config.toml"), "language = \"en\"\n");

  // and a name taken before is never asked for
  TempDir other;
  std::ofstream(other.path() / "taken") << "mine";
  std::ofstream(other.path() / "new") << "moved";
  Refusing no_flag;
  no_flag.no_flag = true;
  EXPECT_EQ(move_without_replacing(other.path() / "new", other.path() / "taken", no_flag.function()), EEXIST);
  EXPECT_EQ(no_flag.calls.size(), 1u);
  EXPECT_EQ(read_file(other.path() / "taken"), "mine");
}

class TellingUi : public FatalErrorUi {
 public:
  Answer ask(const std::string&, const std::string&) override { return Answer::ResetSettings; }
  void tell(const std::string& t, const std::string& m) override { told.emplace_back(t, m); }
  void exit(int code) override { exit_code = code; }
  std::vector<std::pair<std::string, std::string>> told;
  int exit_code = -1;
};

TEST(ResetSettings, TheUserIsToldWhenNothingCouldMoveNotOnlyTheLog) {
  for (bool movable : {false, true}) {
    SCOPED_TRACE(movable ? "movable" : "nothing can move");
    TempDir dir;
    const auto storage = dir.path() / "orvale";
    fs::create_directories(storage / "orvale.db");  // a folder where the file should be: the open fails
    Refusing rename;
    if (!movable) rename.refusals = {{storage, EBUSY}, {storage / "orvale.db", EBUSY}};
    auto ui = std::make_shared<TellingUi>();
    orvale::testing::FakeHost host;
    orvale::testing::LogCapture log;
    DatabasePluginConfig config{storage, "example.org", ui};
    config.rename = rename.function();
    init_database(host, config);
    EXPECT_EQ(ui->exit_code, 1);
    if (movable) {
      EXPECT_TRUE(ui->told.empty());
      EXPECT_FALSE(fs::exists(storage));
      continue;
    }
    ASSERT_EQ(ui->told.size(), 1u);
    EXPECT_EQ(ui->told[0].first, "Orvale");
    EXPECT_EQ(ui->told[0].second,
              reset_failure_message({ResetOutcome::Kind::Incomplete, {}, {}, "Device or resource busy"}, storage));
    EXPECT_THAT(log.messages("orvale::libs::error"),
                ::testing::Contains("Failed to reset settings: Device or resource busy"));
    EXPECT_TRUE(fs::is_directory(storage / "orvale.db"));
  }
}

}  // namespace
}  // namespace orvale::plugins::db
