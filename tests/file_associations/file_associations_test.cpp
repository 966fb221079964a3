/*
 * Exercises the file_associations plugin on real files: collect_tracks_from_args skips the first
 * argument as the program, resolves the rest against a given or the current folder, prints refused
 * and valid paths through a LinePrinter, and reads tags in argument order. initial_queue_script
 * and make_file_associations_plugin turn the startup result into the page's init script, while
 * handle_opened_files serves later launches, focusing at once and handing the read result to a
 * TestLoop before emitting to a FakeHost. The fixture builds one shared folder of ffmpeg tones and
 * non-audio files per suite, so ffmpeg must be on the PATH.
 */
#include "plugins/file_associations/file_associations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "libs/ipc/runtime.h"
#include "test_loop.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::plugins::file_associations;

namespace {

class TempDir {
 public:
  // mkdtemp rewrites the trailing X characters in place, hence the writable copy; the canonical
  // form lets expected paths built with at match the canonical paths the plugin prints, even
  // behind a symlinked temp folder.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvale-opened-XXXXXX").string();
    path_ = fs::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A one-second tone titled `title`, made by ffmpeg once per name.
void make_tone(const fs::path& dest, const std::string& title) {
  // The lavfi sine source makes a one-second 440 Hz tone and -metadata sets its title tag, which
  // is how the tests tell tracks apart; -y overwrites an existing file.
  const std::string cmd = "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -metadata title='" + title +
                          "' -y '" + dest.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed for " + dest.string());
}

void write_text(const fs::path& dest, const std::string& text) { std::ofstream(dest) << text; }

struct Lines {
  std::vector<std::string> lines;
  // The printer captures this, so the Lines object must outlive every call made through it.
  LinePrinter printer() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// A folder of opened files, shared by the tests of this file.
class OpenedFiles : public ::testing::Test {
 protected:
  // Built once for the suite. SONG.MP3 is a real tone whose upper-case extension is not taken as
  // audio, clip.weba is text under an audio name so its tag read fails, and sub serves relative
  // arguments.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* name : {"a", "b", "c"})
      make_tone(*dir_ / (std::string(name) + ".mp3"), std::string("Tone ") + name);
    make_tone(*dir_ / "SONG.MP3", "Upper");
    write_text(*dir_ / "cover.png", "not really a picture");
    write_text(*dir_ / "clip.weba", "no tags here");
    fs::create_directory(*dir_ / "folder");
    fs::create_directory(*dir_ / "sub");
  }
  // dir_ is a raw pointer set in setup, so it is freed here and the TempDir destructor removes the
  // folder.
  static void TearDownTestSuite() { delete dir_; }
  static std::string at(const std::string& name) { return (*dir_ / name).string(); }
  static TempDir* dir_;
};
TempDir* OpenedFiles::dir_ = nullptr;

std::vector<std::string> titles(const std::vector<Track>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.title);
  return out;
}

// Records broadcast emits in order; fail_emit makes emit throw to reach the failure path, and any
// use of emit_to fails the test, since only broadcasts are expected.
class FakeHost : public ipc::Host {
 public:
  void emit(std::string_view event, const Json& payload) override {
    if (fail_emit) throw std::runtime_error("the page is gone");
    events.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view, const Json&) override { ADD_FAILURE() << "emit_to used"; }
  bool has_window(std::string_view label) override { return window && label == "main"; }
  ipc::StateRegistry& state() override { return registry; }

  bool window = true;
  bool fail_emit = false;
  std::vector<std::pair<std::string, Json>> events;
  ipc::StateRegistry registry;
};

}  // namespace

// Each element is quoted, with quotes, backslashes and tabs escaped by a backslash, and elements
// are joined by a comma and a space.
TEST(DebugForm, QuotesAndEscapes) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"/usr/bin/orvale", "a \"b\"\\c", "tab\there"}),
            R"(["/usr/bin/orvale", "a \"b\"\\c", "tab\there"])");
}

TEST_F(OpenedFiles, OnlyTheProgramGivesNothing) {
  Lines out;
  // With the program skipped nothing valid is left, so the result is empty, yet the valid-paths
  // line is still printed with an empty list.
  EXPECT_FALSE(collect_tracks_from_args({"/usr/bin/orvale"}, {}, out.printer()));
  EXPECT_EQ(out.lines, std::vector<std::string>{"[file_associations] Found those valid paths: []"});
  EXPECT_FALSE(collect_tracks_from_args({}, {}, out.printer()));
}

TEST_F(OpenedFiles, RefusedArgumentsArePrintedAndSkipped) {
  Lines out;
  const std::string missing = at("missing.mp3");
  // A flag such as --minimized is skipped without a line, while a missing path, the empty string,
  // a file URL and a Windows path each get a line; the last two get the canonicalize wording.
  auto tracks = collect_tracks_from_args(
      {"orvale", "--minimized", missing, "", "file:///tmp/a.mp3", "C:\\Music\\a.mp3"}, {}, out.printer());
  EXPECT_FALSE(tracks);
  const std::string enoent = R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })";
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "[file_associations] Invalid argument \"" + missing + "\": " + enoent,
                           "[file_associations] Invalid argument \"\": " + enoent,
                           "[file_associations] Failed to canonicalize path \"file:///tmp/a.mp3\": " + enoent,
                           "[file_associations] Failed to canonicalize path \"C:\\\\Music\\\\a.mp3\": " + enoent,
                           "[file_associations] Found those valid paths: []",
                       }));
}

TEST_F(OpenedFiles, ValidPathsWithoutAudioGiveAnEmptyList) {
  // A folder, a non-audio file and an upper-case extension are valid paths giving no track, so the
  // result is an engaged empty list, unlike the empty result for no valid paths, and its JSON is
  // [] rather than null.
  for (const char* name : {"folder", "cover.png", "SONG.MP3"}) {
    Lines out;
    auto tracks = collect_tracks_from_args({"orvale", at(name)}, {}, out.printer());
    ASSERT_TRUE(tracks) << name;
    EXPECT_TRUE(tracks->empty()) << name;
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"[file_associations] Found those valid paths: [\"" + at(name) + "\"]"});
    EXPECT_EQ(initial_queue_json(tracks), "[]");
  }
}

TEST_F(OpenedFiles, TracksKeepArgumentOrderAndUnreadableOnesAreLeftOut) {
  Lines out;
  // The repeated a.mp3 and the sub/../b.mp3 form test duplicates and canonicalization; clip.weba
  // is listed as valid but dropped once its tags fail to read.
  auto tracks = collect_tracks_from_args(
      {"orvale", at("c.mp3"), at("clip.weba"), at("a.mp3"), at("sub/../b.mp3"), at("a.mp3")}, {}, out.printer());
  ASSERT_TRUE(tracks);
  EXPECT_EQ(titles(*tracks), (std::vector<std::string>{"Tone c", "Tone a", "Tone b", "Tone a"}));
  EXPECT_EQ((*tracks)[1], (*tracks)[3]);      // the same file twice: two equal tracks
  EXPECT_EQ((*tracks)[2].path, at("b.mp3"));  // canonical form
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0], "[file_associations] Found those valid paths: [\"" + at("c.mp3") + "\", \"" +
                              at("clip.weba") + "\", \"" + at("a.mp3") + "\", \"" + at("b.mp3") + "\", \"" +
                              at("a.mp3") + "\"]");
  // Only the prefix is checked, since the rest of the error text is not fixed here.
  EXPECT_EQ(out.lines[1].rfind("[file_associations] Error processing track: TagRead(", 0), 0u) << out.lines[1];
}

TEST_F(OpenedFiles, RelativeArgumentsResolveAgainstTheGivenFolder) {
  Lines out;
  // Both arguments resolve against sub: ../a.mp3 reaches the parent folder's tone, while b.mp3
  // does not exist there, so its invalid line is printed first.
  auto tracks = collect_tracks_from_args({"orvale", "../a.mp3", "b.mp3"}, at("sub"), out.printer());
  ASSERT_TRUE(tracks);
  EXPECT_EQ(titles(*tracks), std::vector<std::string>{"Tone a"});  // there is no sub/b.mp3
  EXPECT_EQ(out.lines[0].rfind("[file_associations] Invalid argument \"b.mp3\"", 0), 0u) << out.lines[0];
  tracks = collect_tracks_from_args({"orvale", "sub/../a.mp3", "./b.mp3"}, dir_->path().string(), out.printer());
  ASSERT_TRUE(tracks);
  EXPECT_EQ(titles(*tracks), (std::vector<std::string>{"Tone a", "Tone b"}));

  // Without a folder, this process's own working folder.
  const fs::path saved = fs::current_path();
  // The working folder is restored before any assertion, so a failing check cannot leave later
  // tests running in the temp folder.
  fs::current_path(dir_->path());
  tracks = collect_tracks_from_args({"orvale", "c.mp3"}, {}, out.printer());
  fs::current_path(saved);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(titles(*tracks), std::vector<std::string>{"Tone c"});
}

TEST_F(OpenedFiles, InitialQueueScriptAndPlugin) {
  // The script text, leading newline and indentation included, is matched exactly; no tracks gives
  // null while an empty list gives [].
  EXPECT_EQ(initial_queue_script(std::nullopt), "\n            window.__PELLORY_INITIAL_QUEUE = null;\n        ");
  EXPECT_EQ(initial_queue_script(std::vector<Track>{}), "\n            window.__PELLORY_INITIAL_QUEUE = [];\n        ");

  Lines out;
  // The plugin has no commands and no setup, only an init script built at construction from these
  // arguments, whose full list is logged first.
  ipc::Plugin plugin = make_file_associations_plugin({"/usr/bin/orvale", at("a.mp3"), at("b.mp3")}, out.printer());
  EXPECT_EQ(plugin.name, "file_associations");
  EXPECT_TRUE(plugin.commands.empty());
  EXPECT_FALSE(plugin.setup);
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines[0], "[file_associations] Handling opened files at startup: [\"/usr/bin/orvale\", \"" +
                              at("a.mp3") + "\", \"" + at("b.mp3") + "\"]");
  auto tracks = collect_tracks_from_args({"x", at("a.mp3"), at("b.mp3")}, {}, [](const std::string&) {});
  ASSERT_TRUE(tracks);
  const std::string json = tracks_to_json_text(*tracks);
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(*plugin.init_script, "\n            window.__PELLORY_INITIAL_QUEUE = " + json + ";\n        ");

  Lines none;
  EXPECT_EQ(*make_file_associations_plugin({"/usr/bin/orvale"}, none.printer()).init_script,
            initial_queue_script(std::nullopt));
}

TEST_F(OpenedFiles, LaterLaunchEmitsPlaybackStartAndAdmitsTheFiles) {
  FakeHost host;
  Lines out;
  int focused = 0;
  std::vector<std::string> allowed;
  orvale::testing::TestLoop loop;
  // The third action fails the test if any error is shown, and the fourth hands work to the test
  // loop.
  OpenedFilesActions actions{[&] { ++focused; },
                             [&](const std::string& p) { allowed.push_back(p); },
                             [](const std::string& text) { ADD_FAILURE() << text; },
                             loop.hand(),
                             {},
                             {}};
  handle_opened_files(host, actions, {"/usr/bin/orvale", "b.mp3", "--x", "a.mp3"}, dir_->path().string(),
                      out.printer());
  // The window is focused at once; the files reach the page once the loop runs what their read hands back.
  EXPECT_EQ(focused, 1);
  // run_next runs the single task the read handed back; only then are paths allowed in argument
  // order and one PlaybackStart event carrying the track array emitted.
  ASSERT_TRUE(loop.run_next());
  EXPECT_EQ(allowed, (std::vector<std::string>{at("b.mp3"), at("a.mp3")}));
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "PlaybackStart");
  ASSERT_TRUE(host.events[0].second.is_array());
  ASSERT_EQ(host.events[0].second.size(), 2u);
  EXPECT_EQ(host.events[0].second[0]["title"], "Tone b");
  EXPECT_EQ(host.events[0].second[1]["path"], at("a.mp3"));
  EXPECT_EQ(out.lines.front(),
            "[file_associations] Handling opened files from command line arguments: "
            "[\"/usr/bin/orvale\", \"b.mp3\", \"--x\", \"a.mp3\"]");
  EXPECT_EQ(out.lines.back(),
            "[file_associations] Sending queue to UI: [\"" + at("b.mp3") + "\", \"" + at("a.mp3") + "\"]");
}

TEST_F(OpenedFiles, LaterLaunchEdgeCases) {
  orvale::testing::TestLoop loop;
  OpenedFilesActions quiet{[] {}, [](const std::string&) {}, [](const std::string&) {}, loop.hand(), {}, {}};
  {  // nothing usable: no event
    FakeHost host;
    Lines out;
    handle_opened_files(host, quiet, {"/usr/bin/orvale"}, "/", out.printer());
    // Even with nothing usable a task still reaches the loop, and it only logs.
    ASSERT_TRUE(loop.run_next());
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(out.lines.back(), "[file_associations] No tracks found in opened files, do nothing");
  }
  {  // valid, but no audio: an empty queue is still sent
    FakeHost host;
    Lines out;
    handle_opened_files(host, quiet, {"/usr/bin/orvale", at("cover.png")}, "/", out.printer());
    ASSERT_TRUE(loop.run_next());
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].second, Json::array());
    EXPECT_EQ(out.lines.back(), "[file_associations] Sending queue to UI: []");
  }
  {  // no main window: nothing happens
    FakeHost host;
    host.window = false;
    Lines out;
    int focused = 0;
    OpenedFilesActions actions = quiet;
    actions.focus_main_window = [&] { ++focused; };
    // Without the main window nothing is focused or queued, so the loop is not run here.
    handle_opened_files(host, actions, {"/usr/bin/orvale", at("a.mp3")}, "/", out.printer());
    EXPECT_EQ(focused, 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"[file_associations] Main window not created, cannot open the files..."});
  }
  {  // a page given up for the failure text while the files were read: not sent, the user is told
    FakeHost host;
    std::vector<std::string> shown;
    OpenedFilesActions actions = quiet;
    actions.show_error = [&](const std::string& text) { shown.push_back(text); };
    // When the page has been given up, the read result is not emitted and show_error gets the
    // fixed failure text instead.
    actions.page_given_up = [] { return true; };
    handle_opened_files(host, actions, {"/usr/bin/orvale", at("a.mp3")}, "/", [](const std::string&) {});
    ASSERT_TRUE(loop.run_next());
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Something went wrong when attempting to play this file: the window "
                                              "shows a failure in place of the page"});
  }
  {  // a failed emit is shown in a message box
    FakeHost host;
    host.fail_emit = true;
    std::vector<std::string> shown;
    OpenedFilesActions actions = quiet;
    actions.show_error = [&](const std::string& text) { shown.push_back(text); };
    // The exception text from emit follows the same prefix shown to the user.
    handle_opened_files(host, actions, {"/usr/bin/orvale", at("a.mp3")}, "/", [](const std::string&) {});
    ASSERT_TRUE(loop.run_next());
    EXPECT_EQ(shown,
              std::vector<std::string>{"Something went wrong when attempting to play this file: the page is gone"});
  }
}

// A library scan holds every thread of its pool until its last file is read; files opened meanwhile are
// read at once all the same, on a pool of their own.
TEST_F(OpenedFiles, ReadAtOnceWhileAScanHoldsTheLibraryPool) {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t scanning = 0;
  bool scan_may_end = false, opened_read = false;
  // Every worker of parallel_for_workers blocks on scan_may_end, and the main thread waits until
  // scanning equals parallel_task_count, so all of the pool's workers are held before the opened
  // file is read.
  const std::size_t files = 64;
  std::thread scan([&] {
    runtime::parallel_for_workers(files, [&](std::size_t, std::size_t) {
      std::unique_lock lock(mutex);
      ++scanning;
      changed.notify_all();
      changed.wait(lock, [&] { return scan_may_end; });
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return scanning == runtime::parallel_task_count(files); });
  }
  std::vector<Result<Track>> read;
  std::thread opened([&] {
    // load_opened_tracks gives one result per path, and it has to finish while the scan still
    // holds its workers.
    read = load_opened_tracks({at("a.mp3")});
    std::lock_guard lock(mutex);
    opened_read = true;
    changed.notify_all();
  });
  {
    // Far longer than the read takes on a busy machine; before the change it waited for the scan for ever.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return opened_read; }))
        << "the opened file waited for the scan";
    // The scan is released whether or not the read finished, so both joins below can complete.
    scan_may_end = true;
    changed.notify_all();
  }
  opened.join();
  scan.join();
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(read[0]);
  EXPECT_EQ(read[0]->title, "Tone a");
}
