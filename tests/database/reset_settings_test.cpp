#include "plugins/db/reset_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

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

// An lstat that fails as a file system would: `failures` maps a folder to the errno every look at a name
// inside it gets (EACCES: a folder that may not be searched), `names` a single name to its errno, and
// `everything_there` finds every name taken. Everything else is the real call. A search that does not
// end is stopped with an exception, so that it fails the test instead of hanging it.
struct FailingLstat {
  std::map<fs::path, int> failures;
  std::map<fs::path, int> names;
  bool everything_there = false;
  int calls = 0;

  LstatFunction function() {
    return [this](const char* path, struct stat* st) {
      if (++calls > 100'000) throw std::runtime_error("the search for a free name does not end");
      int failure = 0;
      if (auto it = failures.find(fs::path(path).parent_path()); it != failures.end()) failure = it->second;
      if (auto it = names.find(path); it != names.end()) failure = it->second;
      if (everything_there && !failure) return 0;
      if (failure) {
        errno = failure;
        return -1;
      }
      return system_lstat(path, st);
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
    EXPECT_EQ(reset_left_message(outcome, storage),
              "Failed to reset settings: Device or resource busy. Nothing was moved or deleted: to start afresh, "
              "move " +
                  storage.string() + " or what it holds elsewhere yourself.");
  }
  // One entry stays (a mount point of its own, a file that may not change): the rest moves, it stays and
  // is named. The reset is done unless it is something a fresh start reads.
  struct Case {
    const char* entry;
    int refusal;
    ResetOutcome::Kind kind;
    std::string told;  // with {moved} for the dated folder and {left} for the entry
  };
  for (const Case& c : {
           Case{"covers", EBUSY, ResetOutcome::Kind::MostMoved,
                "Settings were reset: the next start begins afresh. Nothing was deleted; the rest went to {moved}, "
                "but these stayed where they were (Device or resource busy):\n{left}"},
           Case{"config.toml", EPERM, ResetOutcome::Kind::Incomplete,
                "Failed to reset settings: Operation not permitted. Nothing was deleted; the rest went to {moved}, "
                "but these stayed where they were:\n{left}\nTo start afresh, move them elsewhere yourself."},
       }) {
    SCOPED_TRACE(c.entry);
    TempDir dir;
    const auto storage = make_storage(dir.path());
    const auto before = contents(storage);
    Refusing rename;
    rename.refusals[storage] = EBUSY;
    rename.refusals[storage / c.entry] = c.refusal;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function());
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.moved_to, storage / (std::string("orvale-") + kStamp));
    EXPECT_EQ(outcome.left, std::vector<fs::path>{storage / c.entry});
    // each file where the outcome says, as it was
    for (const auto& [file, content] : before) {
      const bool stays = file.starts_with(c.entry);
      EXPECT_EQ(read_file((stays ? storage : outcome.moved_to) / file), content) << file;
    }
    std::string told = c.told;
    told.replace(told.find("{moved}"), 7, outcome.moved_to.string());
    told.replace(told.find("{left}"), 6, (storage / c.entry).string());
    EXPECT_EQ(reset_left_message(outcome, storage), told);
  }
}

TEST(ResetSettings, TheDatabaseAndTheFilesSqliteKeepsBesideItMoveTogetherOrNotAtAll) {
  const std::vector<std::string> kDatabase = {"orvale.db-wal", "orvale.db-shm", "orvale.db"};
  struct Case {
    const char* name;
    std::vector<std::string> files;           // the database's files in the storage folder
    std::map<std::string, int> refused;       // a file's move into the dated folder gets this errno
    std::map<std::string, int> refused_back;  // and its move back this one
    std::vector<std::string> left;            // in the storage folder afterwards
    std::vector<std::string> stranded;        // in the dated folder afterwards, apart from the rest
    ResetOutcome::Kind kind;
  };
  const std::string journal = "orvale.db-journal";
  // one of the three cannot move: all three stay
  const auto stays_whole = [&](const char* name, const std::string& refused) {
    return Case{name, kDatabase, {{refused, EPERM}}, {}, kDatabase, {}, ResetOutcome::Kind::Incomplete};
  };
  for (const Case& c : {
           Case{"all move", kDatabase, {}, {}, {}, {}, ResetOutcome::Kind::EntriesMoved},
           stays_whole("the log cannot move", "orvale.db-wal"),
           stays_whole("the shared memory cannot move", "orvale.db-shm"),
           stays_whole("the database cannot move", "orvale.db"),
           Case{"a hot rollback journal goes with its database",
                {journal, "orvale.db"},
                {{"orvale.db", EPERM}},
                {},
                {journal, "orvale.db"},
                {},
                ResetOutcome::Kind::Incomplete},
           // the shared memory cannot come back: the log still does, and SQLite makes the memory anew
           Case{"the database cannot move and the shared memory cannot come back",
                kDatabase,
                {{"orvale.db", EPERM}},
                {{"orvale.db-shm", EIO}},
                {"orvale.db-wal", "orvale.db"},
                {"orvale.db-shm"},
                ResetOutcome::Kind::Incomplete},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto storage = make_storage(dir.path());
    fs::remove(storage / "orvale.db");
    for (const auto& file : c.files) std::ofstream(storage / file) << file;
    const auto inner = storage / (std::string("orvale-") + kStamp);
    Refusing rename;
    rename.refusals[storage] = EBUSY;
    for (const auto& [file, error] : c.refused) rename.refusals[storage / file] = error;
    for (const auto& [file, error] : c.refused_back) rename.refusals[inner / file] = error;
    orvale::testing::LogCapture log;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function());
    EXPECT_EQ(outcome.kind, c.kind);
    std::vector<fs::path> left;
    for (const auto& file : c.left) left.push_back(storage / file);
    EXPECT_EQ(outcome.left, left);
    // every other entry moved, nothing was lost, and each file is where the case says
    EXPECT_EQ(outcome.moved_to, inner);
    EXPECT_EQ(read_file(inner / "config.toml"), "language = \"en\"\n");
    EXPECT_EQ(read_file(inner / "covers" / "a.jpg"), "jpeg");
    for (const auto& file : c.files) {
      const bool stays = std::find(c.left.begin(), c.left.end(), file) != c.left.end();
      EXPECT_EQ(read_file((stays ? storage : inner) / file), file) << file;
      EXPECT_EQ(fs::exists(storage / file), stays) << file;
    }
    for (const auto& file : c.stranded)
      EXPECT_THAT(log.messages("orvale::libs::error"),
                  ::testing::Contains("Reset settings: " + (inner / file).string() +
                                      " could not be moved back beside the rest of its group (Input/output error)"));
  }
}

TEST(ResetSettings, OnlyANameThatIsNotThereIsFreeAndTheSearchForOneEnds) {
  const auto base = std::string("orvale-") + kStamp;
  struct Case {
    const char* name;
    std::map<std::string, int> failures;  // a candidate name's lstat errno
    bool everything_there;
    int error;
  };
  for (const Case& c : {
           Case{"the first name is free", {}, false, 0},
           Case{"the first name cannot be looked at (EACCES)", {{base, EACCES}}, false, EACCES},
           Case{"the first name taken, the next cannot be looked at (EIO)", {{base + "-2", EIO}}, true, EIO},
           Case{"a name too long to look at", {{base, ENAMETOOLONG}}, false, ENAMETOOLONG},
           Case{"every name taken: the search ends", {}, true, EEXIST},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FailingLstat lstat;
    lstat.everything_there = c.everything_there;
    for (const auto& [name, error] : c.failures) lstat.names[dir.path() / name] = error;
    const auto free = dated_free_path(dir.path(), "orvale", kWhen, lstat.function());
    EXPECT_EQ(free.error, c.error);
    EXPECT_EQ(free.path, c.error ? fs::path() : dir.path() / base);
    EXPECT_LE(lstat.calls, 100);
  }

  // without RENAME_NOREPLACE, a name that cannot be looked at is never renamed onto
  TempDir other;
  std::ofstream(other.path() / "new") << "moved";
  Refusing no_flag;
  no_flag.no_flag = true;
  FailingLstat lstat;
  lstat.names[other.path() / "unknown"] = EACCES;
  EXPECT_EQ(
      move_without_replacing(other.path() / "new", other.path() / "unknown", no_flag.function(), lstat.function()),
      EACCES);
  EXPECT_EQ(no_flag.calls.size(), 1u);
  EXPECT_EQ(read_file(other.path() / "new"), "moved");
}

TEST(ResetSettings, AFolderThatCannotMoveNorBeSearchedEndsTheResetAndTheUserIsTold) {
  struct Case {
    const char* name;
    int folder_refusal;  // the storage folder's own move (0: the real one)
    bool parent_unsearchable;
    bool storage_unsearchable;
    ResetOutcome::Kind kind;
    const char* error;
  };
  for (const Case& c : {
           // no name aside can be found: what it holds moves inside it
           Case{"the folder above may not be searched", 0, true, false, ResetOutcome::Kind::EntriesMoved, ""},
           Case{"a mount point that may not be searched", EBUSY, false, true, ResetOutcome::Kind::Incomplete,
                "Permission denied"},
           Case{"neither folder may be searched", 0, true, true, ResetOutcome::Kind::Incomplete, "Permission denied"},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto storage = make_storage(dir.path());
    const auto before = contents(storage);
    Refusing rename;
    if (c.folder_refusal) rename.refusals[storage] = c.folder_refusal;
    FailingLstat lstat;
    if (c.parent_unsearchable) lstat.failures[dir.path()] = EACCES;
    if (c.storage_unsearchable) lstat.failures[storage] = EACCES;
    const auto outcome = move_storage_aside(storage, kWhen, rename.function(), lstat.function());
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_LE(lstat.calls, 10'000);
    if (c.kind == ResetOutcome::Kind::EntriesMoved) {
      EXPECT_EQ(contents(outcome.moved_to), before);
      continue;
    }
    // nothing moved, nothing was made, and the user is told why
    EXPECT_TRUE(outcome.moved_to.empty());
    EXPECT_EQ(outcome.left, std::vector<fs::path>{storage});
    EXPECT_EQ(contents(storage), before);
    EXPECT_EQ(names_in(storage), (std::set<std::string>{"config.toml", "orvale.db", "orvale.log", "covers"}));
    EXPECT_EQ(reset_left_message(outcome, storage),
              "Failed to reset settings: Permission denied. Nothing was moved or deleted: to start afresh, move " +
                  storage.string() + " or what it holds elsewhere yourself.");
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
              reset_left_message({ResetOutcome::Kind::Incomplete, {}, {}, "Device or resource busy"}, storage));
    EXPECT_THAT(log.messages("orvale::libs::error"),
                ::testing::Contains("Failed to reset settings: Device or resource busy"));
    EXPECT_TRUE(fs::is_directory(storage / "orvale.db"));
  }
}

TEST(ResetSettings, TheFatalPathEndsAndTellsWhetherTheResetWasDoneAndWhatStayed) {
  struct Case {
    const char* name;
    std::map<std::string, int> refused;  // an entry's move ("" the folder's own) gets this errno
    bool unsearchable;                   // every look at a name inside the storage folder gets EACCES
    const char* logged;                  // the log line of the outcome, with its level
    bool done;                           // the database moved: the next start begins afresh
  };
  for (const Case& c : {
           Case{"a mount point that may not be searched",
                {{"", EBUSY}},
                true,
                "ERROR orvale::libs::error Failed to reset settings: Permission denied",
                false},
           Case{"a mount point whose log file may not move",
                {{"", EBUSY}, {"orvale.log", EPERM}},
                false,
                "WARN orvale::libs::error Reset settings: done, but some entries stayed where they were: Operation "
                "not permitted",
                true},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto storage = dir.path() / "orvale";
    fs::create_directories(storage / "orvale.db");  // a folder where the file should be: the open fails
    std::ofstream(storage / "orvale.log") << "a line\n";
    Refusing rename;
    for (const auto& [name, error] : c.refused) rename.refusals[name.empty() ? storage : storage / name] = error;
    FailingLstat lstat;
    if (c.unsearchable) lstat.failures[storage] = EACCES;
    auto ui = std::make_shared<TellingUi>();
    orvale::testing::FakeHost host;
    orvale::testing::LogCapture log;
    DatabasePluginConfig config{storage, "example.org", ui};
    config.rename = rename.function();
    config.lstat = lstat.function();
    init_database(host, config);
    EXPECT_EQ(ui->exit_code, 1);
    EXPECT_THAT(log.lines(), ::testing::Contains(std::string(c.logged)));
    ASSERT_EQ(ui->told.size(), 1u);
    const std::string& told = ui->told[0].second;
    EXPECT_EQ(told.starts_with("Settings were reset: "), c.done) << told;
    EXPECT_EQ(told.starts_with("Failed to reset settings: "), !c.done) << told;
    EXPECT_EQ(fs::is_directory(storage / "orvale.db"), !c.done);
    EXPECT_EQ(read_file(storage / "orvale.log"), "a line\n");
    if (c.done) {
      EXPECT_NE(told.find("\n" + (storage / "orvale.log").string()), std::string::npos) << told;
    }
  }
}

}  // namespace
}  // namespace orvale::plugins::db
