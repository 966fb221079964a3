#include "plugins/db/reset_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "libs/log/log.h"
#include "libs/utils/text.h"

namespace orvale::plugins::db {
namespace {

constexpr std::string_view kLogTarget = "orvale::libs::error";

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// 0 when nothing is at `path`, EEXIST when something is, else the errno that keeps that from being
// known: only ENOENT makes a name free.
int name_state(const std::filesystem::path& path, const LstatFunction& lstat) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

// The library database and the files SQLite keeps beside it. They move together or not at all: apart,
// SQLite would open the database without its log, or a new database with an old log. The database
// goes last: should a group also fail to come back whole, the database stays without its log, which
// is kept, never an old log where a new database is made.
constexpr std::array<std::string_view, 4> kDatabaseFiles = {"orvale.db-wal", "orvale.db-shm", "orvale.db-journal",
                                                            "orvale.db"};
// What a fresh start reads from the storage folder: while these stayed, the reset was not done.
constexpr std::string_view kSettingsFile = "config.toml";

bool read_at_start(std::string_view name) {
  return name == kSettingsFile || std::find(kDatabaseFiles.begin(), kDatabaseFiles.end(), name) != kDatabaseFiles.end();
}

// The entries in the order they move, each group of entries that move together or not at all: the
// database's files as one group, every other entry alone.
std::vector<std::vector<std::string>> move_groups(const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> groups(1);
  for (const auto file : kDatabaseFiles)
    if (std::find(names.begin(), names.end(), file) != names.end()) groups.front().emplace_back(file);
  if (groups.front().empty()) groups.clear();
  for (const auto& name : names)
    if (std::find(kDatabaseFiles.begin(), kDatabaseFiles.end(), name) == kDatabaseFiles.end()) groups.push_back({name});
  return groups;
}

// The folder's entries by name, read whole before any of them moves.
int list_entries(const std::filesystem::path& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// A new empty folder at a free dated name inside `folder`, claimed by mkdir, which never takes a name
// that exists.
int make_dated_folder(const std::filesystem::path& folder, const std::string& name,
                      std::chrono::system_clock::time_point when, const LstatFunction& lstat,
                      std::filesystem::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto free = dated_free_path(folder, name, when, lstat);
    if (free.error != 0) return free.error;
    made = std::move(free.path);
    if (::mkdir(made.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return errno;  // else taken between the look and the claim: the next name
  }
  return EEXIST;
}

}  // namespace

int system_rename(const char* from, const char* to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int system_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           const RenameFunction& rename, const LstatFunction& lstat) {
  if (rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The flag is not known here. A plain rename replaces what it lands on, so the name is looked at
  // first; a folder could replace only an empty folder that came there since (a file or a folder with
  // anything in it makes the rename fail), and an entry moves into a folder just made for it.
  if (const int state = name_state(to, lstat); state != 0) return state;
  if (rename(from.c_str(), to.c_str(), 0) == 0) return 0;
  return errno;
}

FreeName dated_free_path(const std::filesystem::path& folder, const std::string& name,
                         std::chrono::system_clock::time_point when, const LstatFunction& lstat) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", &utc);
  const std::string base = (folder / (name + "-" + stamp)).string();
  // a hundred names of one second are taken only on purpose: the search ends there
  int state = EEXIST;
  for (int n = 1; n <= 100 && state == EEXIST; ++n) {
    const std::string path = n == 1 ? base : base + "-" + std::to_string(n);
    state = name_state(path, lstat);
    if (state == 0) return {path, 0};
  }
  return {{}, state};
}

FreeName reset_aside_path(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                          const LstatFunction& lstat) {
  const auto dir = storage_dir.has_filename() ? storage_dir : storage_dir.parent_path();
  return dated_free_path(dir.parent_path(), dir.filename().string(), when, lstat);
}

ResetOutcome move_storage_aside(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                                const RenameFunction& rename, const LstatFunction& lstat) {
  const auto dir = storage_dir.has_filename() ? storage_dir : storage_dir.parent_path();
  ResetOutcome out;
  const auto aside = reset_aside_path(dir, when, lstat);
  int refused = aside.error;
  if (refused == 0) {
    // Logged before the move, so the line goes with the log file.
    log::info(kLogTarget,
              "Reset settings: moving " + utils::path_to_text(dir) + " to " + utils::path_to_text(aside.path));
    refused = move_without_replacing(dir, aside.path, rename, lstat);
  }
  if (refused == 0) {
    out.kind = ResetOutcome::Kind::FolderMoved;
    out.moved_to = aside.path;
    return out;
  }

  // The folder stays (a mount point, a folder above it that may not change): what it holds moves into
  // a new folder inside it, on the same file system, and the folder is left empty for a fresh start.
  std::vector<std::string> names;
  std::filesystem::path inner;
  int error = list_entries(dir, names);
  if (error == 0) error = make_dated_folder(dir, dir.filename().string(), when, lstat, inner);
  if (error != 0) {
    out.error = os_text(error);
    out.left.push_back(dir);
    return out;
  }
  log::info(kLogTarget, "Reset settings: " + utils::path_to_text(dir) + " cannot be moved (" + os_text(refused) +
                            "); moving what it holds to " + utils::path_to_text(inner));
  bool fresh_start = true;
  for (const auto& group : move_groups(names)) {
    std::size_t moved = 0;
    int e = 0;
    while (moved < group.size() &&
           (e = move_without_replacing(dir / group[moved], inner / group[moved], rename, lstat)) == 0)
      ++moved;
    if (e == 0) continue;
    if (out.error.empty()) out.error = os_text(e);
    // the group stays whole where it was: what moved of it goes back
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i < moved) {
        if (const int stuck = move_without_replacing(inner / group[i], dir / group[i], rename, lstat); stuck != 0) {
          log::error(kLogTarget, "Reset settings: " + utils::path_to_text(inner / group[i]) +
                                     " could not be moved back beside the rest of its group (" + os_text(stuck) + ")");
          continue;
        }
      }
      out.left.push_back(dir / group[i]);
      if (read_at_start(group[i])) fresh_start = false;
    }
  }
  if (out.left.empty()) {
    out.kind = ResetOutcome::Kind::EntriesMoved;
    out.moved_to = inner;
  } else if (out.left.size() < names.size()) {
    out.kind = fresh_start ? ResetOutcome::Kind::MostMoved : ResetOutcome::Kind::Incomplete;
    out.moved_to = inner;
  } else {
    ::rmdir(inner.c_str());  // the empty folder made above: the storage folder is as it was
  }
  return out;
}

std::string reset_left_message(const ResetOutcome& outcome, const std::filesystem::path& storage_dir) {
  if (outcome.moved_to.empty())
    return "Failed to reset settings: " + outcome.error + ". Nothing was moved or deleted: to start afresh, move " +
           utils::path_to_text(storage_dir) + " or what it holds elsewhere yourself.";
  std::string stayed;
  for (const auto& left : outcome.left) stayed += "\n" + utils::path_to_text(left);
  if (outcome.kind == ResetOutcome::Kind::MostMoved)
    return "Settings were reset: the next start begins afresh. Nothing was deleted; the rest went to " +
           utils::path_to_text(outcome.moved_to) + ", but these stayed where they were (" + outcome.error +
           "):" + stayed;
  return "Failed to reset settings: " + outcome.error + ". Nothing was deleted; the rest went to " +
         utils::path_to_text(outcome.moved_to) + ", but these stayed where they were:" + stayed +
         "\nTo start afresh, move them elsewhere yourself.";
}

}  // namespace orvale::plugins::db
