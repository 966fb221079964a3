// The road of a file opened while the program runs: a later launch (a process of its own) hands its
// arguments over, the running instance's loop takes them, and the files are read beside it and played.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "libs/instance/single_instance.h"
#include "plugins/file_associations/file_associations.h"
#include "test_loop.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::plugins::file_associations;

namespace {

// The running program's host: what reaches the page, from whichever thread emits it.
class Host : public ipc::Host {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    changed.notify_all();
  }
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  bool has_window(std::string_view) override { return true; }
  ipc::StateRegistry& state() override { return registry; }

  // The events so far, once there are `count` of them (waiting at most a minute).
  std::vector<std::pair<std::string, Json>> wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return events.size() >= count; });
    return events;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> events;
  ipc::StateRegistry registry;
};

// The exit code of a later launch, a process of its own started in `cwd`, that hands `arg` over.
int run_later_launch(const fs::path& runtime, const fs::path& cwd, const std::string& arg) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(90);
    ::execl(ORVALE_INSTANCE_PROBE, ORVALE_INSTANCE_PROBE, runtime.c_str(), "org.orvale.handover", "claim", arg.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(91);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make_tone(const fs::path& dest, const std::string& title) {
  const std::string make =
      "ffmpeg -v error -f lavfi -i sine=duration=1 -metadata title='" + title + "' -y '" + dest.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
}

fs::path temp_root() {
  std::string tmpl = (fs::temp_directory_path() / "orvale-handover-XXXXXX").string();
  return fs::canonical(::mkdtemp(tmpl.data()));
}

}  // namespace

TEST(OpenedFilesHandover, RelativePathOfALaterLaunchPlaysFromItsOwnFolder) {
  const fs::path root = temp_root();
  fs::create_directories(root / "runtime");
  fs::create_directories(root / "later");
  make_tone(root / "later" / "song.mp3", "Later");

  instance::Options options;
  options.runtime_dir = root / "runtime";
  auto claim = instance::try_become_primary("org.orvale.handover", {{"orvale"}, root.string()}, options);
  ASSERT_TRUE(claim && !claim->handed_over());

  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<instance::Handover> received;
  claim->primary->listen([&](instance::Handover handover, instance::WaitingLaunch launch) {
    ASSERT_TRUE(launch.confirm());
    std::lock_guard lock(mutex);
    received = std::move(handover);
    arrived.notify_all();
  });

  // This process works elsewhere: the relative name only exists in the later launch's folder.
  EXPECT_EQ(run_later_launch(root / "runtime", root / "later", "song.mp3"), 0);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.has_value(); }));

  Host host;
  std::vector<std::string> allowed;
  orvale::testing::TestLoop loop;
  OpenedFilesActions actions{
      [] {}, [&](const std::string& p) { allowed.push_back(p); }, [](const std::string&) {}, loop.hand(), {}, {}};
  handle_opened_files(host, actions, received->args, received->cwd, [](const std::string&) {});
  ASSERT_TRUE(loop.run_next());
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "PlaybackStart");
  ASSERT_EQ(host.events[0].second.size(), 1u);
  EXPECT_EQ(host.events[0].second[0]["title"], "Later");
  EXPECT_EQ(host.events[0].second[0]["path"], (root / "later" / "song.mp3").string());
  EXPECT_EQ(allowed, std::vector<std::string>{(root / "later" / "song.mp3").string()});

  claim->primary->release();
  fs::remove_all(root);
}

// A launch's files are read beside the running instance's loop: while they are read (slowly here), the loop
// answers, takes a later launch at once, and the files of both reach the page in the order of the launches.
TEST(OpenedFilesHandover, ALaunchMadeWhileAnotherLaunchsFilesAreReadIsTakenAtOnce) {
  const fs::path root = temp_root();
  fs::create_directories(root / "runtime");
  make_tone(root / "first.mp3", "First");
  make_tone(root / "second.mp3", "Second");

  instance::Options options;
  options.runtime_dir = root / "runtime";
  auto claim = instance::try_become_primary("org.orvale.handover", {{"orvale"}, root.string()}, options);
  ASSERT_TRUE(claim && !claim->handed_over());

  // The first launch's read waits until the test lets it go on (at the latest when the test ends).
  std::mutex mutex;
  std::condition_variable changed;
  bool first_reading = false, first_may_go_on = false;
  auto let_first_go_on = [&] {
    std::lock_guard lock(mutex);
    first_may_go_on = true;
    changed.notify_all();
  };
  Host host;
  orvale::testing::TestLoop loop;
  // Runs the loop's work on a thread of its own, until the test ends.
  struct LoopThread {
    orvale::testing::TestLoop& loop;
    std::function<void()> before_end;
    std::atomic<bool> stopping{false};
    std::thread thread{[this] {
      while (!stopping) loop.run_next(std::chrono::milliseconds(50));
    }};
    ~LoopThread() {
      before_end();
      stopping = true;
      thread.join();
    }
  } loop_thread{loop, let_first_go_on};
  OpenedFilesActions actions{[] {}, [](const std::string&) {}, [](const std::string&) {}, loop.hand(), {}, {}};
  actions.read = [&](const std::vector<std::string>& args, const std::string& cwd) {
    if (args.back() == "first.mp3") {
      std::unique_lock lock(mutex);
      first_reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return first_may_go_on; });
    }
    return collect_tracks_from_args(args, cwd, [](const std::string&) {});
  };
  // What the program does with a launch: its loop confirms it, then handles its files.
  claim->primary->listen([&](instance::Handover handover, instance::WaitingLaunch launch) {
    auto waiting = std::make_shared<instance::WaitingLaunch>(std::move(launch));
    loop.post([&, handover = std::move(handover), waiting] {
      if (waiting->confirm())
        handle_opened_files(host, actions, handover.args, handover.cwd, [](const std::string&) {});
    });
  });

  EXPECT_EQ(run_later_launch(root / "runtime", root, "first.mp3"), 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return first_reading; }));
  }
  // While the first launch's files are read: a second launch is taken, and the loop answers. (A loop that
  // waited for the read would leave the launch waiting on the test's main thread, which waits for the
  // launch: it would give up and fail.)
  EXPECT_EQ(run_later_launch(root / "runtime", root, "second.mp3"), 0);
  std::promise<void> answered;
  loop.post([&] { answered.set_value(); });
  EXPECT_EQ(answered.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_TRUE(host.wait_for_events(0).empty());

  let_first_go_on();
  const auto events = host.wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second[0]["title"], "First");
  EXPECT_EQ(events[1].second[0]["title"], "Second");

  claim->primary->release();
  fs::remove_all(root);
}
