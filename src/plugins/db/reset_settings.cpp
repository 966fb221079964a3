#include "plugins/db/reset_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "libs/log/log.h"
#include "libs/utils/text.h"

namespace orvale::plugins::db {
namespace {

constexpr std::string_view kLogTarget = "orvale::libs::error";

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool taken(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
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
                      std::chrono::system_clock::time_point when, std::filesystem::path& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = dated_free_path(folder, name, when);
    if (::mkdir(made.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return errno;  // else taken between the look and the claim: the next name
  }
  return EEXIST;
}

}  // namespace

int system_rename(const char* from, const char* to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           const RenameFunction& rename) {
  if (rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The flag is not known here. A plain rename replaces what it lands on, so the name is looked at
  // first; a folder could replace only an empty folder that came there since (a file or a folder with
  // anything in it makes the rename fail), and an entry moves into a folder just made for it.
  if (taken(to)) return EEXIST;
  if (rename(from.c_str(), to.c_str(), 0) == 0) return 0;
  return errno;
}

std::filesystem::path dated_free_path(const std::filesystem::path& folder, const std::string& name,
                                      std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", &utc);
  const std::string base = (folder / (name + "-" + stamp)).string();
  std::string path = base;
  for (int n = 2; taken(path); ++n) path = base + "-" + std::to_string(n);
  return path;
}

std::filesystem::path reset_aside_path(const std::filesystem::path& storage_dir,
                                       std::chrono::system_clock::time_point when) {
  const auto dir = storage_dir.has_filename() ? storage_dir : storage_dir.parent_path();
  return dated_free_path(dir.parent_path(), dir.filename().string(), when);
}

ResetOutcome move_storage_aside(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                                const RenameFunction& rename) {
  const auto dir = storage_dir.has_filename() ? storage_dir : storage_dir.parent_path();
  ResetOutcome out;
  // Logged before each move, so the line goes with the log file.
  const auto aside = reset_aside_path(dir, when);
  log::info(kLogTarget, "Reset settings: moving " + utils::path_to_text(dir) + " to " + utils::path_to_text(aside));
  const int refused = move_without_replacing(dir, aside, rename);
  if (refused == 0) {
    out.kind = ResetOutcome::Kind::FolderMoved;
    out.moved_to = aside;
    return out;
  }

  // The folder stays (a mount point, a folder above it that may not change): what it holds moves into
  // a new folder inside it, on the same file system, and the folder is left empty for a fresh start.
  std::vector<std::string> names;
  std::filesystem::path inner;
  int error = list_entries(dir, names);
  if (error == 0) error = make_dated_folder(dir, dir.filename().string(), when, inner);
  if (error != 0) {
    out.error = os_text(error);
    out.left.push_back(dir);
    return out;
  }
  log::info(kLogTarget, "Reset settings: " + utils::path_to_text(dir) + " cannot be moved (" + os_text(refused) +
                            "); moving what it holds to " + utils::path_to_text(inner));
  for (const auto& name : names) {
    if (const int e = move_without_replacing(dir / name, inner / name, rename); e != 0) {
      if (out.error.empty()) out.error = os_text(e);
      out.left.push_back(dir / name);
    }
  }
  if (out.left.empty()) {
    out.kind = ResetOutcome::Kind::EntriesMoved;
    out.moved_to = inner;
  } else if (out.left.size() < names.size()) {
    out.moved_to = inner;
  } else {
    ::rmdir(inner.c_str());  // the empty folder made above: the storage folder is as it was
  }
  return out;
}

std::string reset_failure_message(const ResetOutcome& outcome, const std::filesystem::path& storage_dir) {
  const std::string text = "Failed to reset settings: " + outcome.error + ". ";
  if (outcome.moved_to.empty())
    return text + "Nothing was moved or deleted: to start afresh, move " + utils::path_to_text(storage_dir) +
           " or what it holds elsewhere yourself.";
  std::string stayed;
  for (const auto& left : outcome.left) stayed += "\n" + utils::path_to_text(left);
  return text + "Nothing was deleted; the rest went to " + utils::path_to_text(outcome.moved_to) +
         ", but these stayed where they were:" + stayed + "\nTo start afresh, move them elsewhere yourself.";
}

}  // namespace orvale::plugins::db
