// A TCP listener bound on the loopback address before the async runtime takes it over, and the
// random per-run token that guards every loopback origin of the program.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

namespace orvale::http {

// An owned, listening, non-blocking socket and the port the system gave it. Move-only.
class Listener {
 public:
  Listener() = default;
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Listener(Listener&& other) noexcept : fd_(other.release()), port_(other.port_) {}
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership of the descriptor.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Where binding stopped; the caller words the message (the stream server and the asset origin differ).
enum class BindStep { Bind, NonBlocking, LocalAddress };

struct BindError {
  BindStep step;
  std::string os_text;  // the operating system's error text
};

// Binds a TCP socket on 127.0.0.1 with a port chosen by the system, listens with a backlog of 128,
// switches it to non-blocking mode and reads the port back.
// Returns the listener, or the failed step with the system's error text.
struct BindResult {
  Listener listener;
  std::optional<BindError> error;
};
BindResult bind_loopback();

// 128 random bits from the system's generator as 32 lower-case hex digits.
std::string random_token();

// "http://127.0.0.1:PORT/TOKEN": the base URL of a loopback origin guarded by `token`.
std::string base_url(std::uint16_t port, const std::string& token);

}  // namespace orvale::http
