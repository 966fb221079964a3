#include "libs/instance/instance_plugin.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "libs/log/log.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::instance;

namespace {

using orvale::testing::FakeHost;

struct Runtime : orvale::testing::TempFolder {
  Runtime() : TempFolder("orvale-instance-plugin") {}
};

}  // namespace

TEST(SingleInstancePlugin, SecondLaunchHandsOverAndExitsZero) {
  Runtime runtime;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::vector<std::string>, std::string>> received;

  SingleInstanceSetup first;
  first.identifier = "org.orvale.plugin-test";
  first.argv = {"/usr/bin/orvale"};
  first.cwd = "/";
  first.options.runtime_dir = runtime.path;
  first.on_handover = [&](Handover handover, WaitingLaunch launch) {
    ASSERT_TRUE(launch.confirm());
    std::lock_guard lock(mutex);
    received.emplace_back(std::move(handover.args), std::move(handover.cwd));
    arrived.notify_all();
  };
  first.exit_process = [](int) { ADD_FAILURE() << "the first launch must not exit"; };
  ipc::Plugin plugin = make_single_instance_plugin(first);
  EXPECT_EQ(plugin.name, "single-instance");
  FakeHost host;
  plugin.setup(host);
  auto primary = host.registry.get<PrimaryInstance>();
  ASSERT_TRUE(primary);

  SingleInstanceSetup second = first;
  second.argv = {"/usr/bin/orvale", "song.mp3"};
  second.cwd = "/home/someone/Music";
  std::vector<int> exits;
  second.exit_process = [&](int code) { exits.push_back(code); };
  FakeHost second_host;
  make_single_instance_plugin(second).setup(second_host);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(second_host.registry.get<PrimaryInstance>());

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  EXPECT_EQ(received[0].first, second.argv);
  EXPECT_EQ(received[0].second, "/home/someone/Music");
  lock.unlock();
  primary->release();
}

// A launch that cannot hand over never becomes a second instance: it says why and ends with code 1. When
// a running instance did not take its work, the user is told as well, with the files it carried.
TEST(SingleInstancePlugin, ALaunchThatCannotHandOverEndsWithCode1) {
  Runtime runtime;
  // An instance folder that holds the lock but never listens: a running instance that does not answer.
  const fs::path dir = runtime.path / "org.orvale.plugin-test";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  int holder = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  struct Case {
    const char* name;
    std::string identifier;
    std::string reason;
    bool told;
  };
  const Case cases[] = {
      {"an unusable lock folder", "..", "invalid application identifier", false},
      {"a running instance that does not answer", "org.orvale.plugin-test", "the running instance does not answer",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    auto previous = log::set_sink([&](log::Level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(target) + ": " + std::string(message));
    });
    SingleInstanceSetup setup;
    setup.identifier = c.identifier;
    setup.argv = {"/usr/bin/orvale", "song.mp3", "--minimized"};
    setup.options.runtime_dir = runtime.path;
    setup.options.connect_timeout = std::chrono::milliseconds(200);
    std::vector<int> exits;
    setup.exit_process = [&](int code) { exits.push_back(code); };
    std::vector<std::pair<std::string, std::vector<std::string>>> told;
    setup.tell_user = [&](const NotHandedOver& why, const std::vector<std::string>& files) {
      EXPECT_TRUE(exits.empty()) << "told after the launch ended";
      told.emplace_back(why.reason, files);
    };
    FakeHost host;
    ::testing::internal::CaptureStderr();
    make_single_instance_plugin(setup).setup(host);
    const std::string err = ::testing::internal::GetCapturedStderr();
    log::set_sink(previous);
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_FALSE(host.registry.get<PrimaryInstance>());
    EXPECT_EQ(err.rfind("Could not hand over to the running instance, not starting a second one: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "orvale::libs::instance: " + err.substr(0, err.size() - 1));
    if (c.told) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].first, c.reason);
      EXPECT_EQ(told[0].second, std::vector<std::string>{"song.mp3"});
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
  ::close(holder);
}

// The message window of a launch whose work was not taken: why, in plain words, and which files were not
// opened (names that are not UTF-8 shown with U+FFFD, a long list cut short).
TEST(SingleInstancePlugin, TheMessageNamesTheFilesNotOpened) {
  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("/m/" + std::to_string(i) + ".mp3");
  struct Case {
    const char* name;
    bool refused;
    std::vector<std::string> files;
    const char* title;
    std::string text;
  } cases[] = {
      {"no answer, no files",
       false,
       {},
       "Orvale is not responding",
       "Orvale is already running, but it does not respond. Try again later, or close it and start it again."},
      {"no answer, one file",
       false,
       {"/m/a b.mp3"},
       "Orvale is not responding",
       "Orvale is already running, but it does not respond.\n\nThis file was not opened:\n/m/a b.mp3"},
      {"no answer, files",
       false,
       {"/m/a.mp3", "rel/\xff.ogg"},
       "Orvale is not responding",
       "Orvale is already running, but it does not respond.\n\nThese files were not "
       "opened:\n/m/a.mp3\nrel/\xef\xbf\xbd.ogg"},
      {"refused, files",
       true,
       {"/m/a.mp3", "/m/b.mp3"},
       "Orvale cannot open files now",
       "Orvale is already running, but it cannot open files now. Close it and start it again.\n\nThese files were not "
       "opened:\n/m/a.mp3\n/m/b.mp3"},
      {"no answer, twelve files", false, many, "Orvale is not responding",
       "Orvale is already running, but it does not respond.\n\nThese files were not opened:\n/m/1.mp3\n/m/2.mp3\n"
       "/m/3.mp3\n/m/4.mp3\n/m/5.mp3\n/m/6.mp3\n/m/7.mp3\n/m/8.mp3\n/m/9.mp3\n/m/10.mp3\nand 2 more"},
  };
  for (const auto& c : cases) {
    const UserMessage message = not_handed_over_message("Orvale", {c.refused, "why"}, c.files);
    EXPECT_EQ(message.title, c.title) << c.name;
    EXPECT_EQ(message.text, c.text) << c.name;
  }
}

TEST(SingleInstancePlugin, WorkingFolder) { EXPECT_EQ(current_working_dir(), fs::current_path().string()); }
