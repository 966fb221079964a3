#include "libs/instance/single_instance.h"

#include <glib.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <mutex>

#include "libs/utils/process_progress.h"
#include "shell/core/main_queue.h"

namespace fs = std::filesystem;
using namespace orvale::instance;

namespace {

constexpr const char* kId = "org.orvale.test";

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvale-instance-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct ProbeRun {
  int code = -1;
  std::string out;
};

// The probe started as a process of its own in `cwd`, its standard output (and, when `with_input`, its
// standard input) a pipe of this test. `still_for`, when set, is how long it waits on a running instance
// that makes no progress, `ceiling` how long it waits on one at most.
struct Probe {
  pid_t pid = -1;
  int out = -1;
  int in = -1;
};

Probe start_probe(const fs::path& runtime, const std::string& mode, const fs::path& cwd,
                  const std::vector<std::string>& args, std::optional<std::chrono::milliseconds> still_for = {},
                  bool with_input = false, std::optional<std::chrono::milliseconds> ceiling = {}) {
  int out[2], in[2] = {-1, -1};
  if (::pipe(out) != 0 || (with_input && ::pipe(in) != 0)) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (with_input) {
      ::dup2(in[0], 0);
      ::close(in[1]);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(90);
    if (still_for) ::setenv("ORVALE_PROBE_STILL_FOR_MS", std::to_string(still_for->count()).c_str(), 1);
    if (ceiling) ::setenv("ORVALE_PROBE_CEILING_MS", std::to_string(ceiling->count()).c_str(), 1);
    std::vector<std::string> all = {ORVALE_INSTANCE_PROBE, runtime.string(), kId, mode};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(91);
  }
  ::close(out[1]);
  if (with_input) ::close(in[0]);
  return {pid, out[0], in[1]};
}

// Reads the probe's output to its end and waits for it to end.
ProbeRun finish_probe(Probe probe) {
  if (probe.in >= 0) ::close(probe.in);
  ProbeRun run;
  char buf[512];
  ssize_t n;
  while ((n = ::read(probe.out, buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(probe.out);
  int status = 0;
  ::waitpid(probe.pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Runs the probe as a launch of its own in `cwd`.
ProbeRun run_probe(const fs::path& runtime, const std::string& mode, const fs::path& cwd,
                   const std::vector<std::string>& args = {}, std::optional<std::chrono::milliseconds> still_for = {}) {
  return finish_probe(start_probe(runtime, mode, cwd, args, still_for));
}

// The probe's next line of output (without its end), waiting at most a minute for it; empty when none
// came.
std::string read_line(const Probe& probe) {
  std::string line;
  char c = 0;
  for (;;) {
    pollfd p{probe.out, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0 || ::read(probe.out, &c, 1) != 1 || c == '\n') return line;
    line.push_back(c);
  }
}

// Stops the probe `pid` and waits (a minute at most) until every thread of it has stopped: a signal is
// taken a moment after it was sent, and a thread still running meanwhile may accept a connection.
void stop(pid_t pid) {
  ::kill(pid, SIGSTOP);
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    bool stopped = true;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::ifstream in(task.path() / "stat");
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto stat = orvale::utils::parse_proc_stat(text);
      stopped = stopped && stat && stat->state == 'T';
    }
    if ((stopped && !error) || std::chrono::steady_clock::now() > limit) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Collects the handovers a primary receives.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handover> received;

  // Confirms at once, like an event loop that takes the work, and keeps what it confirmed.
  HandoverCallback callback() {
    return [this](Handover handover, WaitingLaunch launch) { take(std::move(handover), launch); };
  }
  void take(Handover handover, WaitingLaunch& launch) {
    if (!launch.confirm()) return;
    std::lock_guard lock(mutex);
    received.push_back(std::move(handover));
    arrived.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() >= count; });
  }
};

Options options_in(const fs::path& runtime) {
  Options o;
  o.runtime_dir = runtime;
  o.connect_timeout = std::chrono::milliseconds(300);
  o.io_timeout = std::chrono::milliseconds(1000);
  return o;
}

// The next line the probe writes, waited for without ever sleeping, a minute at most, for a test whose
// own process holds the lock: the launch judges this process's main thread, which must look busy. A
// probe that said nothing by then is killed; the line is empty.
std::string read_line_spinning(const Probe& probe) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    pollfd p{probe.out, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return read_line(probe);
  }
  ::kill(probe.pid, SIGKILL);
  return {};
}

std::shared_ptr<PrimaryInstance> become_primary(const fs::path& runtime) {
  auto claim = try_become_primary(kId, {{"orvale"}, "/"}, options_in(runtime));
  if (!claim) {
    ADD_FAILURE() << claim.error().display();
    return nullptr;
  }
  EXPECT_FALSE(claim->handed_over());
  return claim->primary;
}

// Sends raw bytes to the primary's socket and closes.
void send_raw(const fs::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

TEST(HandoverWire, RoundTripsBytesExactly) {
  const Handover cases[] = {
      {{}, ""},
      {{"/usr/bin/orvale"}, "/home/u"},
      {{"/usr/bin/orvale", "", "a b.mp3", "--x", std::string("\xff\xfe.mp3"), std::string("n\0ul", 4)},
       "/tmp/\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto back = decode_handover(encode_handover(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, c.args);
    EXPECT_EQ(back->cwd, c.cwd);
  }
}

TEST(HandoverWire, RefusesMalformedMessages) {
  const std::string good = encode_handover({{"/bin/orvale", "a.mp3"}, "/home"});
  std::string huge_count = std::string("ORVL") + std::string("\0\0\0\x08", 4) + std::string("\0\0\0\0", 4) +
                           std::string("\x7f\xff\xff\xff", 4);
  huge_count[7] = 8;
  std::string oversized = encode_handover({{std::string(kMaxMessageBytes, 'a')}, "/"});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"wrong magic", "XRVL" + good.substr(4)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"count beyond the bytes", huge_count},
      {"larger than the bound", oversized},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_handover(c.bytes)) << c.name;
}

TEST(HandoverFiles, TheArgumentsAfterTheProgramThatAreNotOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {{}, {}},
      {{"/usr/bin/orvale"}, {}},
      {{"/usr/bin/orvale", "--minimized", "-x"}, {}},
      {{"/usr/bin/orvale", "a.mp3", "--minimized", "", "/m/b c.flac", "\xff.ogg"},
       {"a.mp3", "/m/b c.flac", "\xff.ogg"}},
      {{"a.mp3"}, {}},  // the program's path is not a file to open
  };
  for (const auto& c : cases) EXPECT_EQ(files_named(c.args), c.files) << c.args.size();
}

TEST(PeerCheck, OnlyTheSameUser) {
  struct Case {
    uid_t peer, own;
    bool allowed;
  } cases[] = {{1000, 1000, true}, {0, 0, true}, {1001, 1000, false}, {0, 1000, false}, {1000, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(peer_allowed(c.peer, c.own), c.allowed) << c.peer << " " << c.own;
}

TEST(InstanceDir, PrivateFolderNamedAfterTheIdentifier) {
  TempDir tmp;
  Options o = options_in(tmp.path());
  auto dir = instance_dir(kId, o);
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, tmp.path() / kId);
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(instance_dir(bad, o)) << bad;

  // A folder others may enter, or a link in its place, is not used.
  ::chmod(dir->c_str(), 0755);
  EXPECT_FALSE(instance_dir(kId, o));
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "linked");
  EXPECT_FALSE(instance_dir("linked", o));
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Without a runtime folder the lock goes to the user's own cache folder, never to the shared temporary
// folder, where another user could create the name first.
TEST(InstanceDir, FallsBackToTheUsersCacheFolder) {
  TempDir home;
  // a name of this run alone, so a folder an earlier program left in the temporary folder cannot matter
  const std::string id = "org.orvale.test.fallback." + std::to_string(::getpid());
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", "relative/not/allowed");
  env.set("XDG_CACHE_HOME", (home.path() / "cache").c_str());
  env.set("HOME", (home.path() / "home").c_str());
  auto dir = instance_dir(id);
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, home.path() / "cache" / id);
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  env.set("XDG_RUNTIME_DIR", nullptr);
  env.set("XDG_CACHE_HOME", "relative");
  dir = instance_dir(id);
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, home.path() / "home" / ".cache" / id);
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / (id + "-" + std::to_string(::geteuid()))));

  env.set("HOME", nullptr);
  EXPECT_FALSE(instance_dir(id));
}

// A folder that another user made first, under the name this user's launch would use, is refused.
TEST(InstanceDir, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder that another user owns";
  TempDir tmp;
  fs::create_directory(tmp.path() / kId);
  ::chmod((tmp.path() / kId).c_str(), 0700);
  ASSERT_EQ(::chown((tmp.path() / kId).c_str(), 65534, 65534), 0);
  auto dir = instance_dir(kId, options_in(tmp.path()));
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().display().find("is not a folder of this user"), std::string::npos);
}

TEST(SingleInstance, LaterLaunchHandsItsArgumentsAndFolderOver) {
  TempDir runtime, work;
  fs::create_directory(work.path() / "music");
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen(inbox.callback());

  struct stat st {};
  ASSERT_EQ(::stat(primary->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::vector<std::string> args = {"c.mp3", "../a.mp3", "--minimized", "/abs/b.flac", "\xff.ogg"};
  ProbeRun run = run_probe(runtime.path(), "claim", work.path() / "music", args);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, "handed over\n");

  ASSERT_TRUE(inbox.wait_for(1));
  std::vector<std::string> expected = {ORVALE_INSTANCE_PROBE};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(inbox.received[0].args, expected);
  EXPECT_EQ(inbox.received[0].cwd, fs::canonical(work.path() / "music").string());

  // Several later launches, one after another.
  EXPECT_EQ(run_probe(runtime.path(), "claim", work.path()).code, 0);
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.received[1].args, std::vector<std::string>{ORVALE_INSTANCE_PROBE});
}

// A launch's size matters only to a handover: a first launch starts whatever it names, a later one hands
// over as much as a command line carries, and one larger than a handover takes is told so, not started.
TEST(SingleInstance, ArgumentsOfAnySizeAFirstLaunchStartsAndACommandLineHandsOver) {
  TempDir runtime, work;
  // 1.2 MB of file names, above the old 1 MiB limit and within what Linux's default stack limit lets a
  // command line carry (2 MiB of arguments and environment together, each argument with its zero and pointer).
  std::vector<std::string> many;
  std::size_t carried = 0;
  for (int i = 0; i < 10000; ++i) {
    many.push_back(std::string(110, 'n') + std::to_string(i) + ".mp3");
    carried += many.back().size() + 1 + sizeof(char*);
  }
  if (carried + (128 << 10) > static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)))
    GTEST_SKIP() << "this machine's command lines carry " << ::sysconf(_SC_ARG_MAX) << " bytes";

  ProbeRun first = run_probe(runtime.path(), "claim", work.path(), many);
  EXPECT_EQ(first.code, 3) << first.out;
  EXPECT_EQ(first.out, "primary\n");

  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen(inbox.callback());
  ProbeRun later = run_probe(runtime.path(), "claim", work.path(), many);
  EXPECT_EQ(later.code, 0) << later.out;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].args.size(), many.size() + 1);
  EXPECT_EQ(inbox.received[0].args.back(), many.back());

  // Larger than any command line: not handed over, and not a second instance either.
  Handover huge{{"orvale", std::string(kMaxMessageBytes, 'h')}, "/"};
  auto told = try_become_primary(kId, huge, options_in(runtime.path()));
  ASSERT_TRUE(told);
  ASSERT_TRUE(told->not_handed_over);
  EXPECT_FALSE(told->not_handed_over->refused);
  EXPECT_NE(told->not_handed_over->reason.find("the argument list is too long to hand over"), std::string::npos);
  primary->release();

  // With no instance running, the same launch is the running instance.
  auto alone = try_become_primary(kId, huge, options_in(runtime.path()));
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->primary);
}

TEST(SingleInstance, FirstLaunchIsPrimaryAndItsExitFreesTheLock) {
  TempDir runtime, work;
  ProbeRun first = run_probe(runtime.path(), "claim", work.path());
  EXPECT_EQ(first.code, 3);
  EXPECT_EQ(first.out, "primary\n");
  // The exited launch left its lock and socket free: this process takes over.
  EXPECT_TRUE(become_primary(runtime.path()));
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsReplaced) {
  TempDir runtime, work;
  ProbeRun crashed = run_probe(runtime.path(), "crash", work.path());
  EXPECT_EQ(crashed.out, "primary\n");
  EXPECT_EQ(crashed.code, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(runtime.path() / kId / "instance.sock"));

  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen(inbox.callback());
  EXPECT_EQ(run_probe(runtime.path(), "claim", work.path(), {"x.mp3"}).code, 0);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].args.back(), "x.mp3");
}

// A socket address holds a path of 107 bytes; a deep runtime folder makes the socket's path longer.
// One instance is kept all the same: a later launch hands over, a crashed instance's socket is replaced.
TEST(SingleInstance, ALongRuntimeFolderStillKeepsOneInstance) {
  for (std::size_t length : {std::size_t{107}, std::size_t{108}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    TempDir tmp, work;
    const std::string tail = std::string("/") + kId + "/instance.sock";
    const std::size_t base = tmp.path().native().size() + 1;
    ASSERT_LT(base + tail.size(), length);
    const fs::path runtime = tmp.path() / std::string(length - base - tail.size(), 'r');
    fs::create_directories(runtime);
    ASSERT_EQ((runtime / kId / "instance.sock").native().size(), length);

    ProbeRun crashed = run_probe(runtime, "crash", work.path());
    EXPECT_EQ(crashed.out, "primary\n");
    ASSERT_TRUE(fs::exists(runtime / kId / "instance.sock"));

    auto primary = become_primary(runtime);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->socket_path(), runtime / kId / "instance.sock");
    Inbox inbox;
    primary->listen(inbox.callback());
    ProbeRun later = run_probe(runtime, "claim", work.path(), {"x.mp3"});
    EXPECT_EQ(later.code, 0) << later.out;
    EXPECT_EQ(later.out, "handed over\n");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.received[0].args.back(), "x.mp3");
    // the socket is in the private folder, beside the lock, and nowhere else
    EXPECT_EQ(fs::status(runtime / kId / "instance.sock").type(), fs::file_type::socket);
    primary->release();
    EXPECT_FALSE(fs::exists(runtime / kId / "instance.sock"));
  }
}

TEST(SingleInstance, ReleaseLetsTheNextProcessBecomePrimary) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen(inbox.callback());
  release_primary_instance();
  primary->release();  // a second release does nothing
  EXPECT_FALSE(fs::exists(primary->socket_path()));

  ProbeRun next = run_probe(runtime.path(), "claim", work.path());
  EXPECT_EQ(next.code, 3);
  EXPECT_EQ(next.out, "primary\n");
  EXPECT_TRUE(inbox.received.empty());
}

TEST(SingleInstance, ReleaseFromInsideTheCallback) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen([&](Handover handover, WaitingLaunch launch) {
    primary->release();
    inbox.take(std::move(handover), launch);
  });
  EXPECT_EQ(run_probe(runtime.path(), "claim", work.path()).code, 0);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(run_probe(runtime.path(), "claim", work.path()).code, 3);
}

TEST(SingleInstance, BadMessagesAreDroppedAndServingGoesOn) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  Inbox inbox;
  primary->listen(inbox.callback());

  send_raw(primary->socket_path(), "hello, not a handover");
  send_raw(primary->socket_path(), std::string("ORVL\xff\xff\xff\xff", 8));       // claims 4 GiB
  send_raw(primary->socket_path(), encode_handover({{"a"}, "/"}).substr(0, 12));  // cut short
  ProbeRun run = run_probe(runtime.path(), "claim", work.path(), {"after.mp3"});
  EXPECT_EQ(run.code, 0) << run.out;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received.size(), 1u);
  EXPECT_EQ(inbox.received[0].args.back(), "after.mp3");
}

TEST(SingleInstance, LockHolderThatDoesNotAnswerIsAFailureNotAHandover) {
  TempDir runtime;
  auto dir = instance_dir(kId, options_in(runtime.path()));
  ASSERT_TRUE(dir);
  int holder = ::open((*dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  auto claim = try_become_primary(kId, {{"orvale", "a.mp3"}, "/"}, options_in(runtime.path()));
  ASSERT_TRUE(claim) << claim.error().display();
  ASSERT_TRUE(claim->not_handed_over);
  EXPECT_FALSE(claim->handed_over());
  EXPECT_FALSE(claim->primary);
  EXPECT_FALSE(claim->not_handed_over->refused);
  EXPECT_EQ(claim->not_handed_over->reason, "the running instance does not answer");
  ::close(holder);

  // A listener that takes the message but never confirms it is no handover either.
  auto sock = *dir / "instance.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  holder = ::open((*dir / "instance.lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // The listener is this process, which makes no progress while it waits for the launch.
  ProbeRun run = run_probe(runtime.path(), "claim", runtime.path(), {}, std::chrono::seconds(1));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "failed: the running instance made no progress for 1 s and did not confirm the handover\n");
  ::close(listener);
  ::close(holder);
}

namespace {

// A connection to the primary's socket that sends `bytes` and then stays open, sending nothing more.
int stall(const fs::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
  return fd;
}

}  // namespace

// Launches that connect and stall (nothing sent, half a header, half a message) do not hold up a real
// one: the instance reads every connection at once. Each stalled one would be given 20 s.
TEST(SingleInstance, StalledLaunchesDoNotDelayARealOne) {
  TempDir runtime, work;
  Options o = options_in(runtime.path());
  o.io_timeout = std::chrono::seconds(20);
  auto claim = try_become_primary(kId, {{"orvale"}, "/"}, o);
  ASSERT_TRUE(claim) << claim.error().display();
  auto primary = claim->primary;
  Inbox inbox;
  primary->listen(inbox.callback());

  const std::string whole = encode_handover({{"stalled"}, "/"});
  std::vector<int> stalled;
  for (const std::string& bytes : {std::string(), whole.substr(0, 5), whole.substr(0, whole.size() - 1)}) {
    stalled.push_back(stall(primary->socket_path(), bytes));
    ASSERT_GE(stalled.back(), 0);
  }
  ProbeRun run = run_probe(runtime.path(), "claim", work.path(), {"real.mp3"});
  EXPECT_EQ(run.code, 0) << run.out;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].args.back(), "real.mp3");
  for (int fd : stalled) ::close(fd);
  primary->release();
  EXPECT_EQ(inbox.received.size(), 1u);
}

// A connection that does not send its message within the time limit is closed, and one that finishes
// in time is served although others stall beside it.
TEST(SingleInstance, EachLaunchHasItsOwnTimeLimit) {
  TempDir runtime;
  Options o = options_in(runtime.path());
  o.io_timeout = std::chrono::milliseconds(1000);
  auto claim = try_become_primary(kId, {{"orvale"}, "/"}, o);
  ASSERT_TRUE(claim) << claim.error().display();
  auto primary = claim->primary;
  Inbox inbox;
  primary->listen(inbox.callback());

  int idle = stall(primary->socket_path(), "");
  ASSERT_GE(idle, 0);
  // The server closes it: a blocking read ends with end-of-file (bounded by a receive time limit).
  timeval limit{10, 0};
  ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
  ::close(idle);

  // Sent in two pieces, 100 ms apart, while another connection stalls: served.
  int other = stall(primary->socket_path(), "ORV");
  const std::string whole = encode_handover({{"orvale", "two.mp3"}, "/w"});
  int fd = stall(primary->socket_path(), whole.substr(0, 10));
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::write(fd, whole.data() + 10, whole.size() - 10), static_cast<ssize_t>(whole.size() - 10));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'K');
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].args.back(), "two.mp3");
  ::close(fd);
  ::close(other);
}

// A launch that gave up waiting for its receipt (it reported the failure and ended) is not handled
// later behind its back: the receipt, sent where the work is done, fails, and the work is skipped. A
// refusal sent to it fails the same way. Either answer is given once.
TEST(SingleInstance, ALaunchThatGaveUpIsNotHandled) {
  struct Case {
    const char* name;
    bool (WaitingLaunch::*answer)();
  } cases[] = {{"confirmed", &WaitingLaunch::confirm}, {"refused", &WaitingLaunch::refuse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runtime;
    auto primary = become_primary(runtime.path());
    ASSERT_TRUE(primary);
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<WaitingLaunch> parked;  // a busy event loop: the work waits
    primary->listen([&](Handover, WaitingLaunch launch) {
      std::lock_guard lock(mutex);
      parked.emplace(std::move(launch));
      arrived.notify_all();
    });
    // This process, the running instance, makes no progress while it waits for the launch to end.
    ProbeRun run = run_probe(runtime.path(), "claim", runtime.path(), {"gave-up.mp3"}, std::chrono::seconds(1));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "failed: the running instance made no progress for 1 s and did not confirm the handover\n");
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return parked.has_value(); }));
    EXPECT_FALSE(((*parked).*c.answer)());
    EXPECT_FALSE(parked->confirm());
    EXPECT_FALSE(parked->refuse());
    lock.unlock();
    primary->release();
  }
}

// A running instance that a busy machine makes slow is waited for as long as it makes progress, however
// long that takes: the launch hands its file over and ends with code 0. Each one here answers later than
// a fixed five seconds after the launch connected, and sooner than its fifteen seconds without progress.
TEST(SingleInstance, ASlowRunningInstanceIsWaitedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> serve_args;
    std::chrono::seconds stopped;  // stopped by a signal this long once the launch started, then continued
  } cases[] = {
      {"stopped for ten seconds, then continued", {}, std::chrono::seconds(10)},
      {"its loop busy on the CPU for seven seconds before it takes the work",
       {"busy", "7000"},
       std::chrono::seconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runtime, work;
    Probe instance = start_probe(runtime.path(), "serve", work.path(), c.serve_args, {}, true);
    ASSERT_EQ(read_line(instance), "primary");
    if (c.stopped.count() > 0) stop(instance.pid);
    ProbeRun launch;
    std::thread launching([&] { launch = run_probe(runtime.path(), "claim", work.path(), {"slow.mp3"}); });
    if (c.stopped.count() > 0) {
      std::this_thread::sleep_for(c.stopped);
      ::kill(instance.pid, SIGCONT);
    }
    launching.join();
    EXPECT_EQ(launch.code, 0) << launch.out;
    EXPECT_EQ(launch.out, "handed over\n");
    EXPECT_EQ(read_line(instance), "received slow.mp3");
    ProbeRun served = finish_probe(instance);
    EXPECT_EQ(served.code, 0) << served.out;
  }
}

// A running instance that stays stopped is given up on once it has made no progress for the window:
// the launch says so and ends with code 1, and the instance, running again, drops the handover instead
// of doing the work behind the launch's back; the next launch is served.
TEST(SingleInstance, AStoppedRunningInstanceIsGivenUpOn) {
  TempDir runtime, work;
  Probe instance = start_probe(runtime.path(), "serve", work.path(), {}, {}, true);
  ASSERT_EQ(read_line(instance), "primary");
  stop(instance.pid);
  ProbeRun gave_up = run_probe(runtime.path(), "claim", work.path(), {"gave-up.mp3"}, std::chrono::seconds(2));
  ::kill(instance.pid, SIGCONT);
  EXPECT_EQ(gave_up.code, 1);
  EXPECT_EQ(gave_up.out, "failed: the running instance made no progress for 2 s and did not confirm the handover\n");
  EXPECT_EQ(read_line(instance), "dropped gave-up.mp3");

  ProbeRun next = run_probe(runtime.path(), "claim", work.path(), {"next.mp3"}, std::chrono::seconds(2));
  EXPECT_EQ(next.code, 0) << next.out;
  EXPECT_EQ(read_line(instance), "received next.mp3");
  ProbeRun served = finish_probe(instance);
  EXPECT_EQ(served.code, 0);
  EXPECT_EQ(served.out, "");
}

// The window of a launch made while the running instance ends: its message was read, but the event
// loop ended before it took the work. The launch is told (the connection closes without the receipt),
// tries again, and becomes the running instance once the ending one has let go of the lock: its files
// are not lost.
TEST(SingleInstance, ALaunchWhoseWorkWasNotTakenBecomesTheInstance) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  std::atomic<int> refused{0};
  primary->listen([&](Handover, WaitingLaunch) {
    ++refused;  // dropped unconfirmed, as by an ended loop; then the lock goes, as at the end of a run
    primary->release();
  });
  ProbeRun run = run_probe(runtime.path(), "claim", work.path(), {"late.mp3"});
  EXPECT_EQ(run.code, 3) << run.out;
  EXPECT_EQ(run.out, "primary\n");
  EXPECT_EQ(refused.load(), 1);
}

// A running instance that is slow for longer than the time a launch keeps trying to connect, and then
// ends without taking the work: the launch, told so by the closed connection, still becomes the instance
// once the ending one has let go of the lock, however long it waited before.
TEST(SingleInstance, ALaunchWaitedOnLongerThanTheConnectTimeBecomesTheInstance) {
  TempDir runtime, work;
  Probe instance = start_probe(runtime.path(), "serve", work.path(), {"busy", "4000", "end"}, {}, true);
  ASSERT_EQ(read_line(instance), "primary");
  ProbeRun launch = run_probe(runtime.path(), "claim", work.path(), {"late.mp3"});
  EXPECT_EQ(launch.code, 3) << launch.out;
  EXPECT_EQ(launch.out, "primary\n");
  ProbeRun served = finish_probe(instance);
  EXPECT_EQ(served.code, 0);
  EXPECT_EQ(served.out, "ended late.mp3\n");
}

// A stopped running instance whose queue of connections not yet accepted is full: a launch does not
// wait in its connect for ever, but gives up once the instance has made no progress for the window; the
// instance, running again, serves the next launch.
TEST(SingleInstance, AFullQueueOfAStoppedInstanceIsGivenUpOn) {
  TempDir runtime, work;
  Probe instance = start_probe(runtime.path(), "serve", work.path(), {}, {}, true);
  ASSERT_EQ(read_line(instance), "primary");
  stop(instance.pid);
  const fs::path socket_path = runtime.path() / kId / "instance.sock";
  std::vector<int> queued;
  for (int i = 0; i < 256; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      EXPECT_EQ(errno, EAGAIN);
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 256u) << "the queue did not fill";
  Probe launch = start_probe(runtime.path(), "claim", work.path(), {"gave-up.mp3"}, std::chrono::seconds(2));
  const std::string said = read_line(launch);
  if (said.empty()) ::kill(launch.pid, SIGKILL);  // stuck in its connect
  ProbeRun gave_up = finish_probe(launch);
  EXPECT_EQ(gave_up.code, 1);
  EXPECT_EQ(said, "failed: the running instance made no progress for 2 s and did not accept the connection");

  ::kill(instance.pid, SIGCONT);
  for (int fd : queued) ::close(fd);
  ProbeRun next = run_probe(runtime.path(), "claim", work.path(), {"next.mp3"});
  EXPECT_EQ(next.code, 0) << next.out;
  EXPECT_EQ(read_line(instance), "received next.mp3");
  ProbeRun served = finish_probe(instance);
  EXPECT_EQ(served.code, 0);
}

// A running instance whose event loop (its main thread) never takes the work, while the process as a
// whole looks busy: a launch gives up on it all the same, and says why. One whose main thread spins makes
// progress at every look and is given up at the ceiling; one whose main thread is blocked while another
// thread works on the CPU makes none of its own and is given up once still for the window.
TEST(SingleInstance, ARunningInstanceWhoseEventLoopHangsIsGivenUpOn) {
  struct Case {
    const char* name;
    const char* treatment;
    std::chrono::milliseconds ceiling;
    const char* said;
  } cases[] = {
      {"its main thread spins", "spin", std::chrono::seconds(5),
       "failed: the running instance did not confirm the handover within 5 s"},
      {"its main thread is blocked while another thread works", "hang", std::chrono::seconds(120),
       "failed: the running instance made no progress for 2 s and did not confirm the handover"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runtime, work;
    Probe instance = start_probe(runtime.path(), "serve", work.path(), {c.treatment}, {}, true);
    ASSERT_EQ(read_line(instance), "primary");
    Probe launch =
        start_probe(runtime.path(), "claim", work.path(), {"lost.mp3"}, std::chrono::seconds(2), false, c.ceiling);
    const std::string said = read_line(launch);
    if (said.empty()) ::kill(launch.pid, SIGKILL);  // still waiting after a minute
    ProbeRun gave_up = finish_probe(launch);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(gave_up.code, 1);
    ::kill(instance.pid, SIGKILL);
    finish_probe(instance);
  }
}

// The lock's holder works on its main thread (this test's, which spins while it waits) but never accepts
// the connection, its queue full: the ceiling counts the connect wait too.
TEST(SingleInstance, TheCeilingCountsTheWaitToConnect) {
  TempDir runtime, work;
  auto dir = instance_dir(kId, options_in(runtime.path()));
  ASSERT_TRUE(dir);
  int holder = ::open((*dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (*dir / "instance.sock").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 256; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 256u) << "the queue did not fill";

  Probe launch = start_probe(runtime.path(), "claim", work.path(), {"lost.mp3"}, std::chrono::seconds(2), false,
                             std::chrono::seconds(4));
  const std::string said = read_line_spinning(launch);
  ProbeRun gave_up = finish_probe(launch);
  EXPECT_EQ(said, "failed: the running instance did not accept the connection within 4 s");
  EXPECT_EQ(gave_up.code, 1);
  for (int fd : queued) ::close(fd);
  ::close(listener);
  ::close(holder);
}

// A running instance that holds its lock and keeps ending the launch's connection unanswered, as one that
// is ending would once: the launch tries again each time (the time to connect starts again), but the
// ceiling, counted from its first try, is never started again, so it gives up all the same.
TEST(SingleInstance, AnInstanceThatKeepsClosingUnansweredIsGivenUpAtTheCeiling) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  std::atomic<int> closed{0};
  primary->listen([&](Handover, WaitingLaunch) { ++closed; });  // dropped unconfirmed, the lock kept

  Probe launch = start_probe(runtime.path(), "claim", work.path(), {"lost.mp3"}, std::chrono::seconds(2), false,
                             std::chrono::seconds(4));
  const std::string said = read_line_spinning(launch);
  ProbeRun gave_up = finish_probe(launch);
  EXPECT_TRUE(said.starts_with("failed: the running instance did not ") && said.ends_with(" within 4 s")) << said;
  EXPECT_EQ(gave_up.code, 1);
  EXPECT_GT(closed.load(), 1);  // it did try again
}

// A running instance that does not take the work (its window shows a failure) refuses it: the launch
// fails at once with that reason, and does not try again, as it would for an instance that is ending.
TEST(SingleInstance, ARefusalReachesTheLaunchAsAFailureAtOnce) {
  TempDir runtime, work;
  Probe instance = start_probe(runtime.path(), "serve", work.path(), {"refuse"}, {}, true);
  ASSERT_EQ(read_line(instance), "primary");
  ProbeRun refused = run_probe(runtime.path(), "claim", work.path(), {"refused.mp3"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "failed: the running instance refused the handover: it cannot open files now\n");
  ProbeRun served = finish_probe(instance);
  EXPECT_EQ(served.code, 0);
  EXPECT_EQ(served.out, "refused refused.mp3\n");  // once: the launch did not come again
}

// The same through the shell's queue of event-loop work: the work is confirmed only when the loop runs
// it, and work still queued when the loop ends is dropped, which tells its launch.
TEST(SingleInstance, TheReceiptComesFromTheEventLoop) {
  TempDir runtime, work;
  auto primary = become_primary(runtime.path());
  ASSERT_TRUE(primary);
  GMainContext* context = g_main_context_new();
  auto queue = std::make_unique<orvale::shell::MainQueue>(context);
  Inbox inbox;
  std::atomic<int> queued{0};
  primary->listen([&](Handover handover, WaitingLaunch launch) {
    auto waiting = std::make_shared<WaitingLaunch>(std::move(launch));
    queue->run(
        [&inbox, handover = std::move(handover), waiting]() mutable { inbox.take(std::move(handover), *waiting); });
    ++queued;
  });

  // The loop runs: the launch hands over once the loop has taken its work.
  ProbeRun first;
  std::thread launch([&] { first = run_probe(runtime.path(), "claim", work.path(), {"taken.mp3"}); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queued.load() < 1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(inbox.received.empty()) << "handled before the loop ran it";
  while (inbox.received.empty() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(context, FALSE);
  launch.join();
  EXPECT_EQ(first.code, 0) << first.out;
  ASSERT_EQ(inbox.received.size(), 1u);
  EXPECT_EQ(inbox.received[0].args.back(), "taken.mp3");

  // The loop ends with the next launch's work still queued: that launch becomes the instance.
  ProbeRun second;
  launch = std::thread([&] { second = run_probe(runtime.path(), "claim", work.path(), {"late.mp3"}); });
  while (queued.load() < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queue->loop_ended();
  primary->release();
  launch.join();
  EXPECT_EQ(second.code, 3) << second.out;
  EXPECT_EQ(second.out, "primary\n");
  EXPECT_EQ(inbox.received.size(), 1u);
  queue.reset();
  g_main_context_unref(context);
}

// A run started by a restart waits for the run that started it: until that one has ended (not yet
// reaped counts as ended), and no longer than the limit when it does not end.
TEST(RestartedRun, WaitsForTheOldRunToEndAndNoLongerThanTheLimit) {
  int ending[2];
  ASSERT_EQ(::pipe(ending), 0);
  const pid_t old_run = ::fork();
  ASSERT_GE(old_run, 0);
  if (old_run == 0) {
    char byte;
    (void)!::read(ending[0], &byte, 1);  // ends when told to
    ::_exit(0);
  }
  ::close(ending[0]);
  EXPECT_FALSE(orvale::instance::wait_for_process_end(old_run, std::chrono::milliseconds(100)));
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, old_run, &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "it gave up while the old run was still running";

  std::thread tell([&] { (void)!::write(ending[1], "x", 1); });
  EXPECT_TRUE(orvale::instance::wait_for_process_end(old_run, std::chrono::seconds(60)));
  tell.join();
  info = {};
  ASSERT_EQ(::waitid(P_PID, old_run, &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, old_run) << "it returned before the old run had ended";
  ::close(ending[1]);
  ASSERT_EQ(::waitpid(old_run, nullptr, 0), old_run);
  // reaped: no such process any more
  EXPECT_TRUE(orvale::instance::wait_for_process_end(old_run, std::chrono::milliseconds(100)));
}

TEST(RestartedRun, TheVariableIsTakenOutOfTheEnvironmentWhateverItHolds) {
  for (const char* value : {"", "abc", "12x", "-5", "0", "99999999999999999999"}) {
    ::setenv(orvale::instance::kRestartedFromVariable, value, 1);
    orvale::instance::wait_for_the_run_that_restarted_this_one(std::chrono::seconds(60));  // returns at once
    EXPECT_EQ(std::getenv(orvale::instance::kRestartedFromVariable), nullptr) << value;
  }
  ::setenv(orvale::instance::kRestartedFromVariable, std::to_string(::getpid()).c_str(), 1);
  orvale::instance::wait_for_the_run_that_restarted_this_one(std::chrono::seconds(60));  // not itself
  EXPECT_EQ(std::getenv(orvale::instance::kRestartedFromVariable), nullptr);
}
