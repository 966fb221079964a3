#include "libs/http/file_response.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvale::http {

namespace {

int open_read_only(const std::string& path, int extra_flags) {
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused anyway.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The path of the file open on `fd`, which `path` named through a link: read back from /proc, else
// (no /proc) the resolved name, kept only while it still names the same file.
std::optional<std::string> path_of_opened(int fd, const std::string& path, const struct stat& opened) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(proc.c_str(), target.data(), target.size());
  if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
    target.resize(static_cast<std::size_t>(n));
    // Anything but an absolute path (a file deleted meanwhile reads back with " (deleted)" after
    // its name, which no rule admits).
    if (target.front() == '/') return target;
    return std::nullopt;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  struct stat now {};
  if (::stat(out.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return std::nullopt;
  return out;
}

}  // namespace

OpenOutcome open_regular_file(const std::string& path) {
  OpenOutcome out;
  // Without following a last link first: the common case costs one open, and the name the caller
  // checked is then the opened file's own.
  bool through_link = false;
  int fd = open_read_only(path, O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    through_link = true;
    fd = open_read_only(path, 0);
  }
  if (fd < 0) return out;
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.failure = beast_http::status::internal_server_error;
    return out;
  }
  if (!S_ISREG(st.st_mode)) return out;
  std::string opened_path = path;
  if (through_link) {
    auto target = path_of_opened(fd, path, st);
    if (!target) return out;
    opened_path = std::move(*target);
  }
  out.file = OpenedFile{std::move(handle), static_cast<std::uint64_t>(st.st_size), std::move(opened_path)};
  return out;
}

std::optional<std::string_view> range_to_serve(const Request& request) {
  if (request.header(beast_http::field::if_range)) return std::nullopt;
  return request.header(beast_http::field::range);
}

Response build_file_response(beast_http::status status, std::string_view content_type, std::uint64_t size,
                             FileHandle file, std::optional<ByteRange> range) {
  Response r;
  r.status = status;
  const std::uint64_t length = range ? range->length() : size;
  r.headers.set(beast_http::field::content_type, boost::beast::string_view(content_type.data(), content_type.size()));
  r.headers.set(beast_http::field::content_length, std::to_string(length));
  r.headers.set(beast_http::field::accept_ranges, "bytes");
  if (range) {
    r.headers.set(beast_http::field::content_range, "bytes " + std::to_string(range->start) + "-" +
                                                        std::to_string(range->end) + "/" + std::to_string(size));
  }
  r.file = FileBody{std::move(file), range ? range->start : 0, length};
  return r;
}

Response file_response(OpenedFile file, std::string_view content_type, std::optional<std::string_view> range_header) {
  if (!range_header) {
    return build_file_response(beast_http::status::ok, content_type, file.size, std::move(file.handle), std::nullopt);
  }
  auto range = parse_byte_range(*range_header, file.size);
  if (!range) {
    Response r = Response::empty(beast_http::status::range_not_satisfiable);
    r.headers.set(beast_http::field::content_range, "bytes */" + std::to_string(file.size));
    return r;
  }
  return build_file_response(beast_http::status::partial_content, content_type, file.size, std::move(file.handle),
                             range);
}

}  // namespace orvale::http
