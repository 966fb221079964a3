// What a handler sees of a request and what it answers.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvale::http {

namespace beast_http = boost::beast::http;

// An owned, read-only file descriptor. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A body sent straight from a file: `length` bytes from `offset`, streamed in small pieces.
struct FileBody {
  FileHandle file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Request {
  beast_http::verb method = beast_http::verb::get;
  std::string_view method_text;
  // The target's path after the origin's token segment ("/stream"), still percent-encoded.
  std::string_view path;
  // The text after the first "?" of the target, empty when there is none.
  std::string_view query;
  const beast_http::fields* headers = nullptr;

  // The first header of that name, if any.
  std::optional<std::string_view> header(beast_http::field name) const;
};

struct Response {
  beast_http::status status = beast_http::status::ok;
  // Sent in this order. The server adds `content-length` when it is missing.
  beast_http::fields headers;
  // A small body held in memory; ignored when `file` or `shared_body` is set.
  std::string body;
  std::optional<FileBody> file;
  // A large body held elsewhere too (a kept command value of tens of megabytes), sent without a copy.
  std::shared_ptr<const std::string> shared_body;

  // A status with no headers and an empty body.
  static Response empty(beast_http::status status);
  // A status with a `content-type` and a text body.
  static Response text(beast_http::status status, std::string_view content_type, std::string body);
};

}  // namespace orvale::http
