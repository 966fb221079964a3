// Writing a file safely: the settings file and the playlist export replace whole files through
// `replace_file_atomically`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvale::utils {

// What a replacement may do beyond writing the new content.
struct ReplaceOptions {
  // An existing file this process may not write is refused with the system's error instead of
  // replaced (a rename needs only the folder's permission): a read-only config.toml is the user's say.
  bool refuse_read_only = false;
  // A missing parent folder is made, with every missing folder above it (the first settings file).
  bool create_folders = false;
};

// Where a replacement stopped, and the system's error.
struct ReplaceFailure {
  enum class Step {
    Create,  // finding the file and making the temporary file beside it
    Write,   // writing, flushing and closing the temporary file, and renaming it over the file
  };
  Step step;
  std::error_code error;
};

// Writes `content` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees the old content or the new, never a part; a failure leaves the old file as it was and
// no temporary file behind. When `path` is a symbolic link, the file it points to is replaced and the
// link stays. A replaced file keeps its permissions; a new one gets 0666 less the umask.
std::optional<ReplaceFailure> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                                      ReplaceOptions options);

// Writes all of `bytes` to `fd`, going on after interrupted or short writes. 0, or the errno of the
// write that failed.
int write_all(int fd, std::string_view bytes);

// Flushes a folder's entries to disk, so that a rename into it outlives a crash ("" is the current
// folder). A failure is ignored: the new content is in place either way.
void sync_folder(const std::string& folder);

}  // namespace orvale::utils
