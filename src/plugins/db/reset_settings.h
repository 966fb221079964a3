// "Reset settings" of the fatal database dialog: the storage folder is moved out of the way, so the
// next start begins afresh, and nothing in it is ever deleted or moved onto an existing name.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvale::plugins::db {

// renameat2(2) on two paths: 0, or -1 with errno set. Tests put one in place that refuses as a mount
// point or a file system without RENAME_NOREPLACE would.
using RenameFunction = std::function<int(const char* from, const char* to, unsigned int flags)>;
int system_rename(const char* from, const char* to, unsigned int flags);

// lstat(2): 0, or -1 with errno set. Tests put one in place that fails as a folder that may not be
// searched (EACCES) would.
using LstatFunction = std::function<int(const char* path, struct stat* st)>;
int system_lstat(const char* path, struct stat* st);

// Moves `from` to `to` without replacing anything there: with RENAME_NOREPLACE, or, where the file
// system does not know that flag (NFS, CIFS, many FUSE file systems), with a plain rename to a name
// checked free. 0, or the errno of the refusal (of the look at the name, when that failed).
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           const RenameFunction& rename = system_rename, const LstatFunction& lstat = system_lstat);

// A name found free, or the errno that kept one from being found (`path` is then empty).
struct FreeName {
  std::filesystem::path path;
  int error = 0;
};

// `folder`/`name` followed by "-" and the UTC date and time of `when` ("orvale-2026-12-15T114207Z"),
// with "-2", "-3", ... up to "-100" when that name is taken. Only a name that is not there (ENOENT) is
// free: any other failure to look at one ends the search with its errno, and so does the last name
// taken (EEXIST).
FreeName dated_free_path(const std::filesystem::path& folder, const std::string& name,
                         std::chrono::system_clock::time_point when, const LstatFunction& lstat = system_lstat);

// Where "Reset settings" moves the storage folder: beside it, under its name and the time.
FreeName reset_aside_path(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                          const LstatFunction& lstat = system_lstat);

struct ResetOutcome {
  enum class Kind {
    FolderMoved,   // the folder itself went to `moved_to`
    EntriesMoved,  // the folder could not move; everything in it went to `moved_to`, a new folder inside it
    MostMoved,     // as EntriesMoved, but `left` stayed: none of it is read by a fresh start
    Incomplete,    // `left` stayed where it was (`moved_to` holds the rest, when anything moved)
  };
  Kind kind = Kind::Incomplete;
  std::filesystem::path moved_to;
  std::vector<std::filesystem::path> left;
  std::string error;  // the system's text of the refusal that kept something in place
};

// Moves the storage folder aside (reset_aside_path); where the folder itself cannot move (a mount
// point, EBUSY; no permission on the folder above it), moves its entries into a new dated folder
// inside it instead, which is on the same file system: the storage folder is then empty for a fresh
// start. The library database and the files SQLite keeps beside it move together or not at all.
// `storage_dir` must exist.
ResetOutcome move_storage_aside(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                                const RenameFunction& rename = system_rename,
                                const LstatFunction& lstat = system_lstat);

// What the user is told when the reset left something in place (Incomplete, MostMoved): the system's
// reason, whether the reset was done, that nothing was deleted, where the rest went and what stayed.
std::string reset_left_message(const ResetOutcome& outcome, const std::filesystem::path& storage_dir);

}  // namespace orvale::plugins::db
