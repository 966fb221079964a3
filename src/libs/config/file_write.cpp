#include "libs/config/file_write.h"

#include "libs/error/io_error.h"
#include "libs/utils/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvale::config {
namespace {

std::atomic<unsigned> temp_counter{0};

// Closes the descriptor and removes the temporary file unless the rename happened.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
  bool renamed = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& link_or_path, std::string_view content) {
  // Renaming over a link would replace the link itself (dotfile managers keep config.toml as one).
  std::filesystem::path path = link_or_path;
  std::error_code link_ec;
  if (std::filesystem::is_symlink(link_or_path, link_ec)) {
    auto target = std::filesystem::weakly_canonical(link_or_path, link_ec);
    if (link_ec) return io_error(link_ec);
    path = target;
  }

  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    // Opening for writing (without truncating) asks the system whether we may change this file.
    int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return io_error_from_errno(errno);
    ::close(probe);
  } else {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (ec) return io_error(ec);
  }

  TempFile temp;
  temp.path = path;
  temp.path += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
  temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (temp.fd < 0) {
    int err = errno;
    temp.path.clear();
    return io_error_from_errno(err);
  }
  if (exists && ::fchmod(temp.fd, existing.st_mode & 07777) != 0) return io_error_from_errno(errno);
  if (const int error = utils::write_all(temp.fd, content); error != 0) return io_error_from_errno(error);
  if (::fsync(temp.fd) != 0) return io_error_from_errno(errno);
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    return io_error_from_errno(errno);
  }
  temp.fd = -1;
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return io_error_from_errno(errno);
  temp.renamed = true;

  // Make the rename itself durable; the new content is already in place either way.
  utils::sync_folder(path.parent_path().string());
  return {};
}

}  // namespace orvale::config
