#include "libs/utils/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orvale::utils {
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

std::error_code errno_code(int error) { return std::error_code(error, std::generic_category()); }

ReplaceFailure create_failure(std::error_code error) { return {ReplaceFailure::Step::Create, error}; }
ReplaceFailure write_failure(int error) { return {ReplaceFailure::Step::Write, errno_code(error)}; }

}  // namespace

std::optional<ReplaceFailure> replace_file_atomically(const std::filesystem::path& link_or_path,
                                                      std::string_view content, ReplaceOptions options) {
  // Renaming over a link would replace the link itself (dotfile managers keep config.toml as one).
  std::filesystem::path path = link_or_path;
  std::error_code link_error;
  if (std::filesystem::is_symlink(link_or_path, link_error)) {
    auto target = std::filesystem::weakly_canonical(link_or_path, link_error);
    if (link_error) return create_failure(link_error);
    path = target;
  }

  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && options.refuse_read_only) {
    // Opening for writing (without truncating) asks the system whether we may change this file.
    int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return create_failure(errno_code(errno));
    ::close(probe);
  }
  if (!exists && options.create_folders) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (ec) return create_failure(ec);
  }

  TempFile temp;
  // A name left by a process that ended before its rename is passed over.
  for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
    temp.path = path;
    temp.path += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd < 0 && errno != EEXIST) break;
  }
  if (temp.fd < 0) {
    int error = errno;
    temp.path.clear();
    return create_failure(errno_code(error));
  }
  if (exists && ::fchmod(temp.fd, existing.st_mode & 07777) != 0) return create_failure(errno_code(errno));
  if (const int error = write_all(temp.fd, content); error != 0) return write_failure(error);
  if (::fsync(temp.fd) != 0) return write_failure(errno);
  const int closed = ::close(temp.fd);
  temp.fd = -1;
  if (closed != 0) return write_failure(errno);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return write_failure(errno);
  temp.renamed = true;

  // The new directory entry outlives a crash only once the folder itself is flushed; the new
  // content is in place either way.
  sync_folder(path.parent_path().string());
  return std::nullopt;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace orvale::utils
