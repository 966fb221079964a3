/*
 * Tests the single-instance plugin. The first launch to set it up registers a PrimaryInstance in
 * its host's registry and receives later launches' arguments and working folder through
 * on_handover. A later launch hands over and ends through exit_process with code 0. A launch that
 * cannot hand over ends with code 1 after writing why and the files it carried to standard error
 * and the log, and tells the user when a running instance did not take the work. The wording and
 * file display of not_handed_over_message are checked on their own. Each test points runtime_dir
 * at a temporary folder of its own.
 */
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
  // The test thread waits for this through a condition variable, so received is filled and
  // signalled under the mutex. An ASSERT failing here returns from this lambda only.
  first.on_handover = [&](Handover handover, WaitingLaunch launch) {
    ASSERT_TRUE(launch.confirm());
    std::lock_guard lock(mutex);
    received.emplace_back(std::move(handover.args), std::move(handover.cwd));
    arrived.notify_all();
  };
  // The first launch becomes the running instance, so any call to exit_process is a failure.
  first.exit_process = [](int) { ADD_FAILURE() << "the first launch must not exit"; };
  ipc::Plugin plugin = make_single_instance_plugin(first);
  EXPECT_EQ(plugin.name, "single-instance");
  FakeHost host;
  plugin.setup(host);
  auto primary = host.registry.get<PrimaryInstance>();
  ASSERT_TRUE(primary);

  // The copy keeps identifier and runtime_dir, so the second launch finds the first one's
  // instance; only argv, cwd and exit_process differ.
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
  // Waits at most 5 seconds; the predicate also covers a notify that came before the wait began.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  // The handed-over arguments are the whole argv, program path included.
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
  // flock locks belong to this open file description, so the plugin's own attempt to lock the file
  // fails for as long as holder stays open, until the close after the loop.
  int holder = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  struct Case {
    const char* name;
    std::string identifier;
    std::string reason;
    bool told;
  };
  // ".." is rejected as an identifier before any instance is reached, so the user is not told. The
  // second case waits connect_timeout (200 ms) on the folder that never answers and the user is
  // told.
  const Case cases[] = {
      {"an unusable lock folder", "..", "invalid application identifier", false},
      {"a running instance that does not answer", "org.orvale.plugin-test", "the running instance does not answer",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // set_sink returns the sink in place before, which is put back after each case so later code
    // logs as before.
    auto previous = log::set_sink([&](log::Level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(target) + ": " + std::string(message));
    });
    SingleInstanceSetup setup;
    setup.identifier = c.identifier;
    // The program path and "--minimized" are not listed as files not opened. The last argument
    // holds a right-to-left override and a newline, which the output must escape.
    setup.argv = {"/usr/bin/orvale", "song.mp3", "--minimized",
                  "music/\xE2\x80\xAE"
                  "evil3pm.exe\n/m/x.mp3"};
    setup.options.runtime_dir = runtime.path;
    setup.options.connect_timeout = std::chrono::milliseconds(200);
    std::vector<int> exits;
    setup.exit_process = [&](int code) { exits.push_back(code); };
    std::vector<std::pair<std::string, std::vector<std::string>>> told;
    // The user must be told before the launch ends through exit_process.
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
    // why, then the files not opened, each on one line of its own whatever its name holds
    const std::string why = "Could not hand over to the running instance, not starting a second one: ";
    // rfind(why, 0) == 0 means err begins with why.
    EXPECT_EQ(err.rfind(why, 0), 0u) << err;
    const std::size_t end = err.find('\n');
    EXPECT_NE(err.substr(0, end).find(c.reason), std::string::npos) << err;
    EXPECT_EQ(err.substr(end + 1), "Not opened: song.mp3\nNot opened: music/\\u{202E}evil3pm.exe\\n/m/x.mp3\n");
    // The log gets the why line plus one line per file, each prefixed with the log target.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "orvale::libs::instance: " + err.substr(0, end));
    EXPECT_EQ(lines[1], "orvale::libs::instance: Not opened: song.mp3");
    if (c.told) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].first, c.reason);
      // tell_user gets the file names unescaped, exactly as in argv.
      EXPECT_EQ(told[0].second, (std::vector<std::string>{"song.mp3", setup.argv[3]}));
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
  ::close(holder);
}

// The message window of a launch whose work was not taken: why, in plain words, and which files were not
// opened, as they would print (names that are not UTF-8 shown with U+FFFD, control and bidirectional
// characters escaped, long names cut in the middle), a long list cut short.
TEST(SingleInstancePlugin, TheMessageNamesTheFilesNotOpened) {
  std::vector<std::string> many;
  // Twelve files: the message shows the first ten and "and 2 more".
  for (int i = 1; i <= 12; ++i) many.push_back("/m/" + std::to_string(i) + ".mp3");
  // paths of 4,006 bytes, in folders whose names are 249 bytes long: the folders are cut, the file name kept
  std::string folders;
  // Sixteen folders of "/" plus 249 bytes make 4,000 bytes before each file name.
  for (int i = 0; i < 16; ++i) folders += "/" + std::string(249, static_cast<char>('a' + i));
  std::vector<std::string> long_paths, long_shown;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "/" + std::to_string(i) + ".mp3";
    long_paths.push_back(folders + name);
    // Each shown name fills kShownColumns columns: 1 for "/", kShownColumns - 2 - name.size() for
    // the a's, 1 for the ellipsis (3 bytes in UTF-8) and name.size() for the file name. Only the
    // first ten get an expected entry.
    if (i <= 10) long_shown.push_back("/" + std::string(kShownColumns - 2 - name.size(), 'a') + "\xE2\x80\xA6" + name);
  }
  const std::string no_answer = "Orvale is already running, but it does not respond.";
  const std::string these = "\n\nThese files were not opened:";
  struct Case {
    const char* name;
    bool refused;
    std::vector<std::string> files;
    const char* title;
    std::string text;
    std::vector<std::string> shown;
    std::string more;
  } cases[] = {
      {"no answer, no files",
       false,
       {},
       "Orvale is not responding",
       no_answer + " Try again later, or close it and start it again.",
       {},
       ""},
      {"no answer, one file",
       false,
       {"/m/a b.mp3"},
       "Orvale is not responding",
       no_answer + "\n\nThis file was not opened:",
       {"/m/a b.mp3"},
       ""},
      {"no answer, files",
       false,
       {"/m/a.mp3", "rel/\xff.ogg"},
       "Orvale is not responding",
       no_answer + these,
       {"/m/a.mp3", "rel/\xef\xbf\xbd.ogg"},
       ""},
      {"refused, files",
       true,
       {"/m/a.mp3", "/m/b.mp3"},
       "Orvale cannot open files now",
       "Orvale is already running, but it cannot open files now. Close it and start it again." + these,
       {"/m/a.mp3", "/m/b.mp3"},
       ""},
      {"no answer, twelve files",
       false,
       many,
       "Orvale is not responding",
       no_answer + these,
       {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/5.mp3", "/m/6.mp3", "/m/7.mp3", "/m/8.mp3", "/m/9.mp3",
        "/m/10.mp3"},
       "and 2 more"},
      {"a name with a newline and a right-to-left override",
       false,
       {"a\nb.mp3",
        "music/\xE2\x80\xAE"
        "evil3pm.exe"},
       "Orvale is not responding",
       no_answer + these,
       {"a\\nb.mp3", "music/\\u{202E}evil3pm.exe"},
       ""},
      {"twelve paths of 4,000 bytes", false, long_paths, "Orvale is not responding", no_answer + these, long_shown,
       "and 2 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reason string "why" never appears in the text: title and text depend only on the refused
    // flag and on whether there are none, one or several files.
    const UserMessage message = not_handed_over_message("Orvale", {c.refused, "why"}, c.files);
    EXPECT_EQ(message.title, c.title);
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.files, c.shown);
    EXPECT_EQ(message.more, c.more);
  }
}

// current_working_dir must give the same string as std::filesystem::current_path.
TEST(SingleInstancePlugin, WorkingFolder) { EXPECT_EQ(current_working_dir(), fs::current_path().string()); }
