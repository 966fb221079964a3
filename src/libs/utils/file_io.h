// Small pieces of writing a file safely, shared by the settings file and the playlist export.
#pragma once

#include <string>
#include <string_view>

namespace orvale::utils {

// Writes all of `bytes` to `fd`, going on after interrupted or short writes. 0, or the errno of the
// write that failed.
int write_all(int fd, std::string_view bytes);

// Flushes a folder's entries to disk, so that a rename into it outlives a crash ("" is the current
// folder). A failure is ignored: the new content is in place either way.
void sync_folder(const std::string& folder);

}  // namespace orvale::utils
