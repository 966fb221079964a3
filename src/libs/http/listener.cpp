#include "libs/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvale::http {
namespace {

// The error number follows the system text, e.g. "... (os error 98)".
std::string os_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    // Closes this listener's own descriptor before taking the other's; release() leaves the other
    // at -1 so it is closed only once.
    if (fd_ >= 0) ::close(fd_);
    port_ = other.port_;
    fd_ = other.release();
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

BindResult bind_loopback() {
  BindResult out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo("127.0.0.1", "0", &hints, &found); rc != 0) {
    out.error = BindError{BindStep::Bind, ::gai_strerror(rc)};
    return out;
  }
  int fd = -1;
  int last_error = EADDRNOTAVAIL;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    // Port "0" lets the system choose a free port. A socket that fails bind or listen is closed
    // and the next address tried, with its errno kept for the message.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) break;
    last_error = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    out.error = BindError{BindStep::Bind, os_text(last_error)};
    return out;
  }
  // Owning the descriptor here means the NonBlocking and LocalAddress failures close it when out
  // returns without a listener.
  Listener listener(fd, 0);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    out.error = BindError{BindStep::NonBlocking, os_text(errno)};
    return out;
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    out.error = BindError{BindStep::LocalAddress, os_text(errno)};
    return out;
  }
  // The port sits in network byte order in the structure of whichever family was bound.
  std::uint16_t port = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                                  : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  // release() hands the descriptor to the returned Listener, so the temporary's destructor does
  // not close it.
  out.listener = Listener(listener.release(), port);
  return out;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // Short reads simply loop, and an interrupted call is retried.
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random token the origin would be open to every local page: never run unguarded.
      throw std::runtime_error("getrandom failed: " + os_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  // Each byte gives two lower-case digits, high nibble first, so 16 bytes become 32 characters.
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

std::string base_url(std::uint16_t port, const std::string& token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + token;
}

}  // namespace orvale::http
