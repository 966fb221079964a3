#include "libs/http/file_response.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace orvale::http {

OpenOutcome open_regular_file(const std::string& path) {
  OpenOutcome out;
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return out;
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.failure = beast_http::status::internal_server_error;
    return out;
  }
  if (!S_ISREG(st.st_mode)) return out;
  out.file = OpenedFile{std::move(handle), static_cast<std::uint64_t>(st.st_size)};
  return out;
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

Response serve_file(const std::string& path, std::string_view content_type,
                    std::optional<std::string_view> range_header) {
  auto opened = open_regular_file(path);
  if (!opened.file) return Response::empty(opened.failure);
  return file_response(std::move(*opened.file), content_type, range_header);
}

}  // namespace orvale::http
