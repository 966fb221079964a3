#include "libs/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "libs/error/io_error.h"
#include "libs/log/log.h"

namespace orvale::instance {
namespace {

constexpr const char* LOG_TARGET = "orvale::libs::instance";
constexpr std::string_view kMagic = "ORVL";
constexpr std::size_t kHeaderBytes = 8;
// Sent by the running instance's event loop right before it does the launch's work. A launch that gave
// up waiting has shut its reading side first, so the receipt fails to send and the work is not done
// behind its back; closing the connection without it means the running instance is ending.
constexpr char kReceipt = 'K';
// Sent instead when the running instance does not take the work now (it cannot open files): the launch
// fails at once rather than trying again.
constexpr char kRefusal = 'N';
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

using Clock = std::chrono::steady_clock;

void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = (std::uint32_t(std::uint8_t(in[0])) << 24) | (std::uint32_t(std::uint8_t(in[1])) << 16) |
      (std::uint32_t(std::uint8_t(in[2])) << 8) | std::uint32_t(std::uint8_t(in[3]));
  in.remove_prefix(4);
  return true;
}

bool get_bytes(std::string_view& in, std::string& out) {
  std::uint32_t size = 0;
  if (!get_u32(in, size) || in.size() < size) return false;
  out.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

AppError errno_error(const std::string& what, int e = errno) {
  const std::error_code code(e, std::generic_category());
  return AppError::io(what + ": " + code.message(), io_error_debug(code));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline; false on timeout or failure.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::optional<ucred> peer_credentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

std::optional<uid_t> peer_uid(int fd) {
  auto cred = peer_credentials(fd);
  if (!cred) return std::nullopt;
  return cred->uid;
}

// The process at the other end of a connection; 0 when not known.
pid_t peer_pid(int connection) {
  auto cred = peer_credentials(connection);
  return cred ? cred->pid : 0;
}

// A whole number of seconds, or the milliseconds when it is not one.
std::string seconds(std::chrono::milliseconds span) {
  if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
  return std::to_string(span.count()) + " ms";
}

// The running instance as a launch that waits on it sees it: the process at the other end of the
// connection (named by the connection's credentials), or the lock's holder while the connection is not
// yet made, held through a pidfd. Its main thread runs the event loop that takes the work: it is waited
// for as long as it makes progress, however slowly a busy machine lets it reach the work. One that is
// stopped, or asleep without CPU time (whatever its other threads do), for `still_for` is given up on,
// and so is every one at the ceiling, which a spinning loop reaches too.
class RunningInstance {
 public:
  using Verdict = utils::BoundedWait::Verdict;

  // Another PID namespace shows the process as 0: nothing to look at, which counts as no progress.
  RunningInstance(pid_t pid, const Options& options, Clock::time_point ceiling)
      : wait_(options.still_for, ceiling), still_for_(options.still_for), ceiling_span_(options.ceiling) {
    if (pid > 0) {
      pid_ = pid;
      pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    wait_.judge(look(), looked_at_ = Clock::now());
  }

  // Takes a look when the last one is at least a look's interval old; true once the wait is over.
  bool given_up() {
    const auto now = Clock::now();
    if (now - looked_at_ >= utils::ProgressWatch::kLookEvery) wait_.judge(look(), looked_at_ = now);
    return wait_.judge(now) != Verdict::kWaiting;
  }

  // Waits for `events` on `fd`; false once the wait is over, or the wait fails.
  bool wait_for(int fd, short events) {
    while (!given_up()) {
      // Until the next look or the ceiling, whichever comes first.
      const auto wake = std::min(looked_at_ + utils::ProgressWatch::kLookEvery, wait_.ceiling());
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, remaining_ms(wake) + 1);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Why it was given up on, for a launch that waited for it to `what` ("confirm the handover").
  std::string failure(const std::string& what) const {
    switch (wait_.verdict()) {
      case Verdict::kStill:
        return "the running instance made no progress for " + seconds(still_for_) + " and did not " + what;
      case Verdict::kCeiling:
        return "the running instance did not " + what + " within " + seconds(ceiling_span_);
      case Verdict::kWaiting:
        break;
    }
    return "the running instance did not " + what;
  }

 private:
  utils::ProcessLook look() const { return utils::look_at_main_thread(pid_, pidfd_.get()); }

  utils::BoundedWait wait_;
  std::chrono::milliseconds still_for_;
  std::chrono::milliseconds ceiling_span_;
  Clock::time_point looked_at_;
  pid_t pid_ = 0;
  Fd pidfd_;
};

bool send_all(int fd, std::string_view data, RunningInstance& instance) {
  while (!data.empty()) {
    if (!instance.wait_for(fd, POLLOUT)) return false;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Answer { Receipt, Refusal, Closed, None };

Answer answer_of(char byte) {
  if (byte == kReceipt) return Answer::Receipt;
  if (byte == kRefusal) return Answer::Refusal;
  return Answer::None;
}

// Waits for the running instance's receipt or refusal while it makes progress; Closed when it ended the
// connection without either.
Answer await_answer(int fd, RunningInstance& instance) {
  char byte = 0;
  while (instance.wait_for(fd, POLLIN)) {
    ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 1) return answer_of(byte);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return Answer::Closed;
    if (errno != EINTR && errno != EAGAIN) return Answer::None;
  }
  // Giving up. From this shutdown on, the receipt can no longer be sent, so the work is not done
  // later; an answer sent just before it is still read here.
  ::shutdown(fd, SHUT_RD);
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1 ? answer_of(byte) : Answer::None;
}

// The address of the socket at `path`. An address holds a path of 107 bytes at most; a longer one (a
// deep $XDG_RUNTIME_DIR) is reached through a descriptor of the socket's folder, opened into `folder`
// and needed until the bind or connect has been made: "/proc/self/fd/N/instance.sock" names the same
// file, so the socket stays in the private instance folder beside the lock, and every launch finds it.
Result<sockaddr_un> socket_address(const std::filesystem::path& path, Fd& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string text = path.native();
  if (text.size() >= sizeof addr.sun_path) {
    folder.reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return errno_error("cannot open " + path.parent_path().string());
    const std::string through = "/proc/self/fd/" + std::to_string(folder.get());
    struct stat st {};
    if (::stat(through.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return AppError::io("the instance socket's path is " + std::to_string(text.size()) +
                          " bytes long, more than a socket address holds (107), and /proc/self/fd, through which "
                          "a longer one is reached, is not available: " +
                          text);
    text = through + "/" + path.filename().string();
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

std::mutex& current_mutex() {
  static std::mutex m;
  return m;
}
std::weak_ptr<PrimaryInstance>& current_primary() {
  static std::weak_ptr<PrimaryInstance> p;
  return p;
}

// Binds and listens on the socket; a socket file left by a crashed instance is removed first (we hold
// the lock, so no live instance listens there).
Result<int> listen_on(const std::filesystem::path& path) {
  Fd folder;
  auto addr = socket_address(path, folder);
  if (!addr) return addr.take_error();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (::unlink(path.c_str()) != 0) return errno_error("cannot remove stale socket " + path.string());
    log::info(LOG_TARGET, "Replaced a stale instance socket");
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno_error("cannot create socket");
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0)
    return errno_error("cannot bind " + path.string());
  if (::chmod(path.c_str(), 0600) != 0) return errno_error("cannot restrict " + path.string());
  if (::listen(fd.get(), 16) != 0) return errno_error("cannot listen on " + path.string());
  return fd.release();
}

// The process that holds the flock on the file of `lock_fd`, as /proc/locks names it ("1: FLOCK  ADVISORY
// WRITE 4242 fd:01:1234 0 EOF"; a waiter's line has "->" after its number); 0 when none is found.
pid_t lock_holder(int lock_fd) {
  struct stat st {};
  if (::fstat(lock_fd, &st) != 0) return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long pid = 0;
    if (fields >> number >> kind >> mode >> access >> pid >> id && kind == "FLOCK" && id == file && pid > 0)
      return static_cast<pid_t>(pid);
  }
  return 0;
}

enum class Connection { Made, NotListening, Failed };

// Connects `fd` (non-blocking) to `addr`. A queue of connections that the running instance has not yet
// accepted may be full, which a blocking connect would wait on for ever: the launch waits while the lock's
// holder makes progress, and gives up once it makes none for the window, or at the ceiling.
Connection connect_to(int fd, const sockaddr_un& addr, int lock_fd, const Options& options, Clock::time_point ceiling,
                      std::string& failure) {
  std::optional<RunningInstance> holder;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN)
      return Connection::Made;
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return Connection::NotListening;
    if (errno != EAGAIN && errno != EINPROGRESS) {
      failure = errno_error("cannot connect to the running instance").display();
      return Connection::Failed;
    }
    if (!holder) holder.emplace(lock_holder(lock_fd), options, ceiling);
    if (errno == EINPROGRESS) {
      if (holder->wait_for(fd, POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) return Connection::Made;
        if (error == ENOENT || error == ECONNREFUSED) return Connection::NotListening;
        failure = errno_error("cannot connect to the running instance", error).display();
        return Connection::Failed;
      }
    } else {
      // A Unix socket's full queue is not waited on by poll: the connect is tried again.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (holder->given_up()) {
      failure = holder->failure("accept the connection");
      return Connection::Failed;
    }
  }
}

enum class SendOutcome { Delivered, NotListening, Closed, Refused, Failed };

// One attempt to reach the running instance and hand over `message`, given up at `ceiling` at the
// latest. Closed: it was reached but ended the connection without taking the work (it is ending).
SendOutcome send_handover(const std::filesystem::path& path, const std::string& message, int lock_fd,
                          const Options& options, Clock::time_point ceiling, std::string& failure) {
  Fd folder;
  auto addr = socket_address(path, folder);
  if (!addr) {
    failure = addr.error().display();
    return SendOutcome::Failed;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    failure = errno_error("cannot create socket").display();
    return SendOutcome::Failed;
  }
  switch (connect_to(fd.get(), *addr, lock_fd, options, ceiling, failure)) {
    case Connection::Made:
      break;
    case Connection::NotListening:
      return SendOutcome::NotListening;
    case Connection::Failed:
      return SendOutcome::Failed;
  }
  auto uid = peer_uid(fd.get());
  if (!uid || !peer_allowed(*uid, ::geteuid())) {
    failure = "the instance socket belongs to another user";
    return SendOutcome::Failed;
  }
  RunningInstance instance(peer_pid(fd.get()), options, ceiling);
  errno = 0;
  if (!send_all(fd.get(), message, instance)) {
    // Closed under the message: the running instance stopped listening (it is ending).
    if (errno == EPIPE || errno == ECONNRESET) return SendOutcome::Closed;
    failure = instance.failure("confirm the handover");
    return SendOutcome::Failed;
  }
  switch (await_answer(fd.get(), instance)) {
    case Answer::Receipt:
      return SendOutcome::Delivered;
    case Answer::Refusal:
      failure = "the running instance refused the handover: it cannot open files now";
      return SendOutcome::Refused;
    case Answer::Closed:
      return SendOutcome::Closed;  // not taken: its loop has ended
    case Answer::None:
      break;
  }
  failure = instance.failure("confirm the handover");
  return SendOutcome::Failed;
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(handover.cwd.size()));
  payload += handover.cwd;
  put_u32(payload, static_cast<std::uint32_t>(handover.args.size()));
  for (const auto& arg : handover.args) {
    put_u32(payload, static_cast<std::uint32_t>(arg.size()));
    payload += arg;
  }
  std::string message(kMagic);
  put_u32(message, static_cast<std::uint32_t>(payload.size()));
  return message + payload;
}

std::optional<Handover> decode_handover(std::string_view message) {
  if (message.size() > kMaxMessageBytes || message.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  message.remove_prefix(kMagic.size());
  std::uint32_t size = 0;
  if (!get_u32(message, size) || size != message.size()) return std::nullopt;
  Handover out;
  std::uint32_t count = 0;
  if (!get_bytes(message, out.cwd) || !get_u32(message, count)) return std::nullopt;
  // Each argument takes at least its four size bytes, which bounds the count before any allocation.
  if (count > message.size() / 4) return std::nullopt;
  out.args.resize(count);
  for (auto& arg : out.args)
    if (!get_bytes(message, arg)) return std::nullopt;
  if (!message.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> files_named(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (!args[i].empty() && args[i][0] != '-') files.push_back(args[i]);
  return files;
}

bool peer_allowed(uid_t peer_uid, uid_t own_uid) { return peer_uid == own_uid; }

Result<std::filesystem::path> instance_dir(const std::string& identifier, const Options& options) {
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
      identifier.find('\0') != std::string::npos)
    return AppError::io("invalid application identifier " + debug_quote(identifier));
  std::filesystem::path base = options.runtime_dir;
  if (base.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
      base = runtime;
    } else {
      // Not the shared temporary folder: any user may create a name there first. The user's own cache
      // folder is made by no one else.
      const char* cache = std::getenv("XDG_CACHE_HOME");
      const char* home = std::getenv("HOME");
      if (cache && cache[0] == '/')
        base = cache;
      else if (home && home[0] == '/')
        base = std::filesystem::path(home) / ".cache";
      else
        return AppError::io("no folder for the instance lock: neither XDG_RUNTIME_DIR nor HOME is set");
      std::error_code ec;
      std::filesystem::create_directories(base, ec);
      if (ec) return AppError::io("cannot create " + base.string() + ": " + ec.message());
    }
  }
  std::filesystem::path dir = base / identifier;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error("cannot create " + dir.string());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errno_error("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return AppError::io(dir.string() + " is not a folder of this user");
  if ((st.st_mode & 077) != 0) return AppError::io(dir.string() + " is open to other users");
  return dir;
}

WaitingLaunch::~WaitingLaunch() {
  if (fd_ >= 0) ::close(fd_);
}

bool WaitingLaunch::confirm() { return answer(kReceipt); }

bool WaitingLaunch::refuse() { return answer(kRefusal); }

bool WaitingLaunch::answer(char byte) {
  if (fd_ < 0) return false;
  Fd fd(std::exchange(fd_, -1));
  // One byte into the connection's empty send buffer never waits.
  if (::send(fd.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) return true;
  log::warn(LOG_TARGET, "Dropped a handover whose launch gave up waiting");
  return false;
}

PrimaryInstance::PrimaryInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                                 std::chrono::milliseconds io_timeout)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)), io_timeout_(io_timeout) {}

PrimaryInstance::~PrimaryInstance() { release(); }

void PrimaryInstance::listen(HandoverCallback on_handover) {
  std::lock_guard lock(mutex_);
  if (released_ || listener_.joinable()) return;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    log::error(LOG_TARGET, "Cannot listen for later launches: " + errno_error("eventfd").display());
    return;
  }
  listener_ = std::thread([this, cb = std::move(on_handover)] { serve(cb); });
}

void PrimaryInstance::release() {
  std::thread listener;
  {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    if (wake_fd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
    listener = std::move(listener_);
  }
  bool detached = false;
  if (listener.joinable()) {
    if (listener.get_id() == std::this_thread::get_id()) {
      listener.detach();  // released from inside the callback: the thread sees the wake-up and ends
      detached = true;
    } else {
      listener.join();
    }
  }
  std::lock_guard lock(mutex_);
  // The socket goes before the lock, so a process that takes the lock never finds ours.
  ::unlink(socket_path_.c_str());
  if (listen_fd_ >= 0) ::close(std::exchange(listen_fd_, -1));
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));  // closing the last descriptor drops the flock
  // A detached listener still polls the wake-up descriptor once more, so it is left open then.
  if (wake_fd_ >= 0 && !detached) ::close(std::exchange(wake_fd_, -1));
}

namespace {

// One later launch on the socket: its bytes so far, and the moment it is given up.
struct Client {
  Fd fd;
  std::string message;
  std::optional<Handover> handover;  // set once the message is whole
  Clock::time_point deadline;
};

// How many later launches are read at once; a launch beyond it pushes out the one that came first.
constexpr std::size_t kMaxClients = 32;

enum class Progress { Reading, Complete, Failed };

// Reads what `client` has sent so far; Complete once the whole message is there.
Progress read_message(Client& client) {
  for (;;) {
    std::size_t want = kHeaderBytes;
    if (client.message.size() >= kHeaderBytes) {
      std::string_view header(client.message);
      if (header.substr(0, kMagic.size()) != kMagic) {
        log::warn(LOG_TARGET, "Dropped a foreign handover");
        return Progress::Failed;
      }
      header.remove_prefix(kMagic.size());
      std::uint32_t size = 0;
      get_u32(header, size);
      if (size > kMaxMessageBytes - kHeaderBytes) {
        log::warn(LOG_TARGET, "Dropped a handover of " + std::to_string(size) + " bytes");
        return Progress::Failed;
      }
      want = kHeaderBytes + size;
      if (client.message.size() == want) return Progress::Complete;
    }
    char buffer[16384];
    const std::size_t room = std::min(sizeof buffer, want - client.message.size());
    ssize_t n = ::recv(client.fd.get(), buffer, room, MSG_DONTWAIT);
    if (n == 0) {
      log::warn(LOG_TARGET, "Dropped an incomplete handover");
      return Progress::Failed;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::Reading;
      log::warn(LOG_TARGET, "Dropped a handover: " + errno_error("recv").display());
      return Progress::Failed;
    }
    client.message.append(buffer, static_cast<std::size_t>(n));
  }
}

// Moves `client` on with what it has sent; Complete once its handover is whole.
Progress advance(Client& client) {
  Progress read = read_message(client);
  if (read != Progress::Complete) return read;
  client.handover = decode_handover(client.message);
  if (!client.handover) {
    log::warn(LOG_TARGET, "Dropped a malformed handover");
    return Progress::Failed;
  }
  return Progress::Complete;
}

}  // namespace

// Serves every later launch at once, each within its own time limit, so that a launch that connects
// and stalls cannot hold up the next one.
void PrimaryInstance::serve(HandoverCallback on_handover) {
  const int listen_fd = listen_fd_;
  const int wake_fd = wake_fd_;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}});
    int timeout = -1;
    for (const auto& c : clients) {
      fds.push_back({c->fd.get(), POLLIN, 0});
      const int left = remaining_ms(c->deadline);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      log::error(LOG_TARGET, "Stopped listening for later launches: " + errno_error("poll").display());
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;

    // The clients' entries in `fds` follow the order of `clients`.
    std::vector<std::unique_ptr<Client>> waiting;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      auto& client = clients[i];
      Progress progress = fds[i + 2].revents ? advance(*client) : Progress::Reading;
      if (progress == Progress::Reading) {
        if (Clock::now() < client->deadline)
          waiting.push_back(std::move(client));
        else
          log::warn(LOG_TARGET, "Dropped a handover that did not arrive in time");
      } else if (progress == Progress::Complete) {
        try {
          on_handover(std::move(*client->handover), WaitingLaunch(client->fd.release()));
        } catch (const std::exception& e) {
          log::error(LOG_TARGET, std::string("Handling a later launch failed: ") + e.what());
        }
      }
    }
    clients = std::move(waiting);

    if (fds[0].revents & POLLIN) {
      int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection >= 0) {
        auto client = std::make_unique<Client>();
        client->fd.reset(connection);
        auto uid = peer_uid(connection);
        if (!uid || !peer_allowed(*uid, ::geteuid())) {
          log::warn(LOG_TARGET, "Refused a handover from another user");
        } else {
          client->deadline = Clock::now() + io_timeout_;
          if (clients.size() >= kMaxClients) {
            log::warn(LOG_TARGET, "Dropped a handover that did not arrive in time");
            clients.erase(clients.begin());
          }
          clients.push_back(std::move(client));
        }
      }
    }
  }
}

Result<Claim> try_become_primary(const std::string& identifier, const Handover& self, const Options& options) {
  auto dir = instance_dir(identifier, options);
  if (!dir) return dir.take_error();
  const std::filesystem::path lock_path = *dir / kLockName;
  const std::filesystem::path socket_path = *dir / kSocketName;

  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return errno_error("cannot open " + lock_path.string());

  // Made when there is a running instance to hand it to: a first launch starts whatever its arguments.
  std::optional<std::string> message;

  // Restarted each time the running instance is reached and ends the connection unanswered: however long
  // it was waited on, it is ending now, and the lock it lets go of is taken then.
  auto deadline = Clock::now() + options.connect_timeout;
  // Counted from the first attempt to reach the running instance, and never restarted.
  std::optional<Clock::time_point> ceiling;
  auto not_handed_over = [](std::string reason, bool refused = false) {
    return Claim{nullptr, NotHandedOver{refused, std::move(reason)}};
  };
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listening = listen_on(socket_path);
      if (!listening) return listening.take_error();
      auto primary = std::make_shared<PrimaryInstance>(lock.release(), *listening, socket_path, options.io_timeout);
      std::lock_guard guard(current_mutex());
      current_primary() = primary;
      return Claim{primary, std::nullopt};
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return errno_error("cannot lock " + lock_path.string());

    if (!message) {
      message = encode_handover(self);
      if (message->size() > kMaxMessageBytes)
        return not_handed_over("the argument list is too long to hand over (" + std::to_string(message->size()) +
                               " bytes, at most " + std::to_string(kMaxMessageBytes) + ")");
    }
    if (!ceiling) ceiling = Clock::now() + options.ceiling;
    std::string failure;
    switch (send_handover(socket_path, *message, lock.get(), options, *ceiling, failure)) {
      case SendOutcome::Delivered:
        return Claim{};
      case SendOutcome::Refused:
        return not_handed_over(std::move(failure), true);
      case SendOutcome::Failed:
        return not_handed_over(std::move(failure));
      // The holder is between taking the lock and listening, or ending.
      case SendOutcome::NotListening:
        break;
      // Ending: its loop did not take the work.
      case SendOutcome::Closed:
        deadline = Clock::now() + options.connect_timeout;
        break;
    }
    const auto now = Clock::now();
    if (now >= deadline) return not_handed_over("the running instance does not answer");
    if (now >= *ceiling)
      return not_handed_over("the running instance did not take the handover within " + seconds(options.ceiling));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH;  // gone already
  // A pidfd turns readable once its process has ended.
  const auto deadline = Clock::now() + limit;
  const bool ended = wait_for(pidfd, POLLIN, deadline);
  ::close(pidfd);
  return ended;
}

void wait_for_the_run_that_restarted_this_one(std::chrono::milliseconds limit) {
  const char* value = std::getenv(kRestartedFromVariable);
  if (!value) return;
  const std::string text = value;
  ::unsetenv(kRestartedFromVariable);
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || pid <= 0 || pid == ::getpid()) return;
  if (!wait_for_process_end(static_cast<pid_t>(pid), limit)) {
    std::fprintf(stderr, "The run that restarted this one did not end within %lld ms; starting anyway\n",
                 static_cast<long long>(limit.count()));
  }
}

void release_primary_instance() {
  std::shared_ptr<PrimaryInstance> primary;
  {
    std::lock_guard guard(current_mutex());
    primary = current_primary().lock();
  }
  if (primary) primary->release();
}

}  // namespace orvale::instance
