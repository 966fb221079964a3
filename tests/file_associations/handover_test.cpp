// The road of a file opened while the program runs: a later launch (a process of its own) hands its
// relative argument over, and the running instance plays the file of the later launch's folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "libs/instance/single_instance.h"
#include "plugins/file_associations/file_associations.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::plugins::file_associations;

namespace {

class Host : public ipc::Host {
 public:
  void emit(std::string_view event, const Json& payload) override { events.emplace_back(std::string(event), payload); }
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  bool has_window(std::string_view) override { return true; }
  ipc::StateRegistry& state() override { return registry; }
  std::vector<std::pair<std::string, Json>> events;
  ipc::StateRegistry registry;
};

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

}  // namespace

TEST(OpenedFilesHandover, RelativePathOfALaterLaunchPlaysFromItsOwnFolder) {
  std::string tmpl = (fs::temp_directory_path() / "orvale-handover-XXXXXX").string();
  const fs::path root = fs::canonical(::mkdtemp(tmpl.data()));
  fs::create_directories(root / "runtime");
  fs::create_directories(root / "later");
  const std::string make = "ffmpeg -v error -f lavfi -i sine=duration=1 -metadata title=Later -y '" +
                           (root / "later" / "song.mp3").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);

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
  OpenedFilesActions actions{[] {}, [&](const std::string& p) { allowed.push_back(p); }, [](const std::string&) {}};
  handle_opened_files(host, actions, received->args, received->cwd, [](const std::string&) {});
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "PlaybackStart");
  ASSERT_EQ(host.events[0].second.size(), 1u);
  EXPECT_EQ(host.events[0].second[0]["title"], "Later");
  EXPECT_EQ(host.events[0].second[0]["path"], (root / "later" / "song.mp3").string());
  EXPECT_EQ(allowed, std::vector<std::string>{(root / "later" / "song.mp3").string()});

  claim->primary->release();
  fs::remove_all(root);
}
