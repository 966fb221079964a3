// Clients that misbehave against a loopback server, as any other program on the machine may: idle
// crowds, heads sent a byte at a time, responses never read. Loopback only (127.0.0.1), bounded in
// count and in time: every wait has a limit and the crowd's process ends by itself.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvale::http::testing {

using namespace std::chrono_literals;

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A plain TCP connection to 127.0.0.1 whose every wait has a limit.
class RawClient {
 public:
  // `receive_buffer` > 0 shrinks the client's receive window, so a response it does not read
  // fills the buffers sooner.
  explicit RawClient(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // bounds the connect too
    sockaddr_in addr = loopback_address(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { close(); }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // False once the server has closed its end (or the send timed out).
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the server closes (end of stream or reset) or `limit` passes without it; the bytes
  // read are added to `received`. True when the server closed.
  bool closed_within(std::chrono::milliseconds limit, std::string* received = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;
      if (received) received->append(buffer, static_cast<std::size_t>(n));
    }
  }

  bool closed_now() { return closed_within(0ms); }

  // Reads one response whose head has a `content-length` (whole, within `limit`); "" on failure.
  std::string read_response(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string in;
    char buffer[4096];
    for (;;) {
      std::size_t head_end = in.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t at = in.find("\r\ncontent-length: ");
        if (at == std::string::npos || at > head_end) at = in.find("\r\nContent-Length: ");
        if (at == std::string::npos || at > head_end) return "";
        std::size_t length = std::stoul(in.substr(at + 18));
        if (in.size() >= head_end + 4 + length) return in.substr(0, head_end + 4 + length);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      in.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

inline std::string request_text(std::uint16_t port, const std::string& target, bool close = false) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n";
}

// The status of one ordinary request on a fresh connection, or 0 when the connection was refused,
// closed without an answer or no answer came within `limit`.
inline int try_request(std::uint16_t port, const std::string& target, std::chrono::milliseconds limit = 5s) {
  try {
    RawClient client(port);
    if (!client.send_all(request_text(port, target, true))) return 0;
    std::string received;
    client.closed_within(limit, &received);
    if (received.size() < 12 || !received.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(received.substr(9, 3));
  } catch (const std::exception&) {
    return 0;
  }
}

// Sets the open-files soft limit for a scope (say, to a desktop session's 1,024), then restores it.
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftFileLimit(const SoftFileLimit&) = delete;
  SoftFileLimit& operator=(const SoftFileLimit&) = delete;

 private:
  rlimit saved_{};
};

// `count` idle connections to 127.0.0.1:port held by another process, as another program on the
// machine would hold them: connected, sending nothing. The process ends when this object goes away,
// when this process dies, or after `hold` in any case.
class IdleCrowd {
 public:
  IdleCrowd(std::uint16_t port, int count, std::chrono::seconds hold) {
    int report[2], control[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const sockaddr_in addr = loopback_address(port);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // The child of a threaded process: system calls only from here on.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::alarm(static_cast<unsigned>(hold.count()));
      ::close(report[0]);
      ::close(control[1]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      int connected = 0;
      const timeval connect_limit{5, 0};
      for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connect_limit, sizeof connect_limit);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
          ++connected;
        } else {
          ::close(fd);
        }
      }
      (void)!::write(report[1], &connected, sizeof connected);
      char byte;
      while (::read(control[0], &byte, 1) < 0 && errno == EINTR) {}
      ::_exit(0);
    }
    pid_ = pid;
    ::close(report[1]);
    ::close(control[0]);
    control_ = control[1];
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(hold).count())) == 1) {
      (void)!::read(report[0], &connected_, sizeof connected_);
    }
    ::close(report[0]);
  }
  ~IdleCrowd() {
    ::close(control_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  IdleCrowd(const IdleCrowd&) = delete;
  IdleCrowd& operator=(const IdleCrowd&) = delete;

  // How many of the connections were made (the server may have closed some since).
  int connected() const { return connected_; }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int connected_ = 0;
};

}  // namespace orvale::http::testing
