// "Reset settings" of the fatal database dialog: the storage folder is moved out of the way, so the
// next start begins afresh, and nothing in it is ever deleted or moved onto an existing name.
#pragma once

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

// Moves `from` to `to` without replacing anything there: with RENAME_NOREPLACE, or, where the file
// system does not know that flag (NFS, CIFS, many FUSE file systems), with a plain rename to a name
// checked free. 0, or the errno of the refusal.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           const RenameFunction& rename = system_rename);

// `folder`/`name` followed by "-" and the UTC date and time of `when` ("orvale-2026-12-15T114207Z"),
// with "-2", "-3", ... when that name is taken.
std::filesystem::path dated_free_path(const std::filesystem::path& folder, const std::string& name,
                                      std::chrono::system_clock::time_point when);

// Where "Reset settings" moves the storage folder: beside it, under its name and the time.
std::filesystem::path reset_aside_path(const std::filesystem::path& storage_dir,
                                       std::chrono::system_clock::time_point when);

struct ResetOutcome {
  enum class Kind {
    FolderMoved,   // the folder itself went to `moved_to`
    EntriesMoved,  // the folder could not move; everything in it went to `moved_to`, a new folder inside it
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
// start. `storage_dir` must exist.
ResetOutcome move_storage_aside(const std::filesystem::path& storage_dir, std::chrono::system_clock::time_point when,
                                const RenameFunction& rename = system_rename);

// What the user is told when the reset left something in place: the system's reason, that nothing was
// deleted, where the rest went and what is left to move by hand.
std::string reset_failure_message(const ResetOutcome& outcome, const std::filesystem::path& storage_dir);

}  // namespace orvale::plugins::db
