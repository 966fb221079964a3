/*
 * Implements the descriptor ownership of FileHandle and the request and response helpers that
 * handlers use. A moved-from handle holds -1, which both assignment and destruction skip, so a
 * descriptor is closed once.
 */
#include "libs/http/message.h"

#include <unistd.h>

namespace orvale::http {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // Closes the old descriptor before taking over the other's, so reassigning does not leak it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string_view> Request::header(beast_http::field name) const {
  if (headers == nullptr) return std::nullopt;
  auto it = headers->find(name);
  if (it == headers->end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

Response Response::empty(beast_http::status status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(beast_http::status status, std::string_view content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.set(beast_http::field::content_type, boost::beast::string_view(content_type.data(), content_type.size()));
  r.body = std::move(body);
  return r;
}

}  // namespace orvale::http
