// A file as the system knows it (device and inode), whatever path names it: how a walk knows a folder
// it has been in, a scan the same file met under two paths, a restart the program file it runs.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvale::utils {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& f) const {
    return std::hash<std::uint64_t>()(std::uint64_t(f.inode) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(f.device));
  }
};

}  // namespace orvale::utils
