// One running instance per user. The first launch holds an flock'd lock file and listens on a Unix
// socket; a later launch sends its arguments and working folder there, waits for the receipt (sent once
// the running instance's event loop has taken the work) while the running instance's main thread makes
// progress and at most up to a ceiling, and exits. The running instance may refuse the work instead (it
// cannot take files now); the launch is told at once. Both live
// in a private folder (0700) under $XDG_RUNTIME_DIR named after the application identifier; a socket path too long for
// a socket address is reached through /proc/self/fd and a descriptor of that folder. Display-free: the shell marshals
// the handover callback onto its event loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/utils/process_progress.h"

namespace orvale::instance {

// What a later launch hands to the running instance.
struct Handover {
  std::vector<std::string> args;  // its whole argument list, program path first
  std::string cwd;                // its working folder, against which its relative paths resolve
};

// Wire form: "ORVL", payload size (u32, big-endian), then the payload: the working folder and each
// argument as a u32 size followed by its bytes, with the argument count (u32) after the folder.
// Arguments are bytes, not text: a file name that is not UTF-8 arrives unchanged.
// The limit holds any launch's arguments: Linux gives a new program's arguments and environment together at
// most 6 MiB (a quarter of the stack's limit, and never more than 6 MiB), counting each argument as its bytes,
// a terminating zero and an 8-byte pointer, where the message spends its bytes and 4 of size.
inline constexpr std::size_t kMaxMessageBytes = 8 << 20;
std::string encode_handover(const Handover& handover);
// A whole message (header included); none when it is malformed, truncated, longer than its header
// says, or larger than kMaxMessageBytes.
std::optional<Handover> decode_handover(std::string_view message);

// The arguments after the program's path that are not options: the files a launch asks to open, as given.
std::vector<std::string> files_named(const std::vector<std::string>& args);

// Only a process of the same user may hand over (the socket's folder is private already; the peer's
// credentials are checked as well, in case the folder's mode was changed).
bool peer_allowed(uid_t peer_uid, uid_t own_uid);

struct Options {
  // The folder that holds the instance folder; empty: $XDG_RUNTIME_DIR when it is absolute, else the
  // user's cache folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache), which no other user can
  // create first (the shared temporary folder would let anyone take the name).
  std::filesystem::path runtime_dir;
  // How long a later launch keeps trying to reach a running instance that holds the lock.
  std::chrono::milliseconds connect_timeout{3000};
  // The running instance gives each connected launch this long to send its message.
  std::chrono::milliseconds io_timeout{5000};
  // A later launch waits for the running instance to take its message and confirm the handover for as
  // long as its main thread, which runs the event loop that takes the work, makes progress (CPU time, or
  // wanting a CPU: a busy machine is not a hung instance), and gives up once it has made none for this
  // long (stopped, or asleep without CPU time while other threads may work).
  std::chrono::milliseconds still_for{utils::ProgressWatch::kStillFor};
  // And in any case once this long has passed since it first tried to reach the running instance (the
  // connect wait included), however that looks: an event loop that spins for ever makes progress.
  std::chrono::milliseconds ceiling{60000};
};

// The private folder of the lock and the socket, created 0700 when missing. Fails when the identifier
// cannot name a folder, or the folder is not a real directory of this user with no access for others.
Result<std::filesystem::path> instance_dir(const std::string& identifier, const Options& options = {});

// A later launch that waits, on its connection, to hear whether its work was taken.
class WaitingLaunch {
 public:
  explicit WaitingLaunch(int fd) : fd_(fd) {}
  ~WaitingLaunch();
  WaitingLaunch(WaitingLaunch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WaitingLaunch& operator=(WaitingLaunch&&) = delete;
  WaitingLaunch(const WaitingLaunch&) = delete;
  WaitingLaunch& operator=(const WaitingLaunch&) = delete;

  // Sends the receipt: the launch ends with code 0. False when the launch gave up waiting before it
  // (it has reported the failure): its work must then not be done. Once only; later calls answer false.
  bool confirm();
  // Tells the launch that its work is not taken and will not be (not: "try again"): it fails at once and
  // tells its user. False when the launch had given up already. Once only, like confirm.
  bool refuse();

 private:
  bool answer(char byte);

  int fd_;  // closed unconfirmed on destruction: the launch tries again to take the lock
};

// `launch` must be confirmed where the work is actually done (on the event loop), right before it;
// dropped unconfirmed (the loop has ended), the launch retries and becomes the running instance once
// this one has released the lock.
using HandoverCallback = std::function<void(Handover handover, WaitingLaunch launch)>;

// The lock and listening socket of the running instance.
class PrimaryInstance {
 public:
  PrimaryInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path, std::chrono::milliseconds io_timeout);
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Starts taking handovers on a thread of its own, which reads every connected launch at once, each
  // within the I/O time limit, so a launch that connects and stalls delays no other. `on_handover` runs
  // on that thread, one handover at a time, once the message is whole; it should hand the work (and the
  // waiting launch) to the event loop and return. Calling it again does nothing.
  void listen(HandoverCallback on_handover);
  // Stops listening, removes the socket and releases the lock, so that a new process (a restart) can
  // become the running instance. Idempotent; callable from any thread, the callback's included.
  void release();

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  void serve(HandoverCallback on_handover);

  std::mutex mutex_;
  int lock_fd_;
  int listen_fd_;
  int wake_fd_ = -1;  // eventfd that stops the listener thread
  std::filesystem::path socket_path_;
  std::chrono::milliseconds io_timeout_;
  std::thread listener_;
  bool released_ = false;
};

// Why the running instance did not take a launch's handover.
struct NotHandedOver {
  // It answered that it does not take the work (it cannot open files now); else it did not answer in time.
  bool refused = false;
  std::string reason;  // for standard error and the log
};

// The outcome of a launch's claim: this process is the running instance; or it has handed its arguments
// to the running one and should exit with code 0; or the running one did not take them.
struct Claim {
  std::shared_ptr<PrimaryInstance> primary;      // set when this process is the running instance
  std::optional<NotHandedOver> not_handed_over;  // set when another one is and did not take the work
  bool handed_over() const { return primary == nullptr && !not_handed_over; }
};

// Takes the lock and listens (primary), or sends `self` to the instance that holds the lock (handed
// over); the size of `self` matters only then (kMaxMessageBytes). A socket left behind by a crashed instance is
// replaced. A running instance that closes the connection without the receipt is ending: the launch tries again until
// it takes the lock. Not handed over when the running instance cannot be reached within the connect timeout, its main
// thread makes no progress for `still_for` before it confirms, it has not confirmed at the ceiling, it refuses, or
// `self` is larger than a handover carries. Fails when the folder cannot be made safe or the lock cannot be taken for
// another reason than being held.
Result<Claim> try_become_primary(const std::string& identifier, const Handover& self, const Options& options = {});

// Releases this process's running-instance lock, if it holds one (before a restart starts the new
// process). Safe to call at any time, more than once.
void release_primary_instance();

// A restart starts the new run while the old one is still ending. The new run waits for the old one to
// end before it starts, so that two runs never hold the database, the log file or a listening address
// at the same time: the old run names itself in this variable of the new run's environment.
inline constexpr const char* kRestartedFromVariable = "ORVALE_RESTARTED_FROM";
// Waits until process `pid` has ended (a process that has ended but was not yet reaped counts as
// ended), at most `limit`. True when it has ended or cannot be found.
bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit);
// Takes kRestartedFromVariable out of this process's environment (before any thread starts) and waits
// for the process it names, at most `limit`: a frozen old run holds up the new one no longer than that.
void wait_for_the_run_that_restarted_this_one(std::chrono::milliseconds limit);

}  // namespace orvale::instance
