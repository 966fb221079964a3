#include "libs/config/file_write.h"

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

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

AppError os_error(int errnum) {
  return AppError::io(std::error_code(errnum, std::generic_category()).message());
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    // Opening for writing (without truncating) asks the system whether we may change this file.
    int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return os_error(errno);
    ::close(probe);
  } else {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (ec) return os_error(ec.value());
  }

  TempFile temp;
  temp.path = path;
  temp.path += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
  temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (temp.fd < 0) {
    int err = errno;
    temp.path.clear();
    return os_error(err);
  }
  if (exists && ::fchmod(temp.fd, existing.st_mode & 07777) != 0) return os_error(errno);
  if (auto written = write_all(temp.fd, content); !written) return written;
  if (::fsync(temp.fd) != 0) return os_error(errno);
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    return os_error(errno);
  }
  temp.fd = -1;
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return os_error(errno);
  temp.renamed = true;

  // Make the rename itself durable; the new content is already in place either way.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace orvale::config
