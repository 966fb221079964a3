/*
 * Tests M3U playlist export. `write_playlist_m3u` writes one line per track, relative to the
 * playlist file's folder. The `export_playlist` command loads a stored playlist, asks a
 * `SaveDialog` for the destination and writes the file once the dialog answers. `FakeSaveDialog`
 * stands in for the dialog, and the last test scans the written file back in to confirm it
 * round-trips.
 */
#include "libs/library/playlist_export.h"

#include <gtest/gtest.h>

#include <future>

#include "libs/database/db_state.h"
#include "libs/library/scan.h"
#include "libs/track/tags.h"
#include "library/library_fixture.h"
#include "plugins/db/library_commands.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::library;
using orvale::testing::items;
using orvale::testing::make_tagged;
using orvale::testing::read_file;
using orvale::testing::write_file;

namespace {

// Answers the dialog at once with a fixed choice, on a thread of its own like the real one.
class FakeSaveDialog : public SaveDialog {
 public:
  // Copied into each answering thread when `show_save_dialog` is called, so changing it later
  // doesn't affect an answer already under way.
  std::optional<std::string> choice;
  std::vector<FileFilter> filters;
  int shown = 0;
  std::vector<std::thread> threads;
  // Joining here keeps the answering threads from being destroyed while joinable, which would call
  // `std::terminate`.
  ~FakeSaveDialog() override { join(); }
  void join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  // Returns true at once and answers later on a new thread, so callers must not expect the answer
  // before this returns.
  bool show_save_dialog(std::vector<FileFilter> f, std::function<void(std::optional<std::string>)> on_done) override {
    filters = std::move(f);
    ++shown;
    threads.emplace_back([on_done = std::move(on_done), c = choice] { on_done(c); });
    return true;
  }
};

// Fills in only the path, which is all the export reads.
Track track_at(const std::string& path) {
  Track t;
  t.path = path;
  return t;
}

}  // namespace

TEST(PlaylistExport, WritesOneRelativeLinePerTrack) {
  orvale::testing::TempDir dir;
  const std::string file = (dir / "lists" / "out.m3u").string();
  fs::create_directories(dir / "lists");
  const std::string root = dir.path().string();
  write_playlist_m3u(file,
                     {track_at(root + "/lists/here.mp3"), track_at(root + "/music/a.mp3"), track_at("relative.mp3")});
  // Tracks in the list's own folder get a bare name, other absolute paths go up with "..", and a
  // relative path is written unchanged.
  EXPECT_EQ(read_file(file), "here.mp3\n../music/a.mp3\nrelative.mp3\n");

  // Replacing an existing file replaces its whole content; an empty playlist gives an empty file.
  write_playlist_m3u(file, {});
  EXPECT_EQ(read_file(file), "");
  // With no chosen file nothing is written, so the file keeps its empty content; the folder count
  // of 1 also shows that no temporary file was left behind.
  write_playlist_m3u(std::nullopt, {track_at("x.mp3")});
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "lists"), fs::directory_iterator()), 1);
}

// A chosen file that is a link: the lines are relative to the link's folder, the content lands
// behind the link, and the link stays.
TEST(PlaylistExport, AChosenLinkKeepsPointingAtTheWrittenFile) {
  orvale::testing::TempDir dir;
  fs::create_directories(dir / "lists");
  fs::create_directories(dir / "elsewhere");
  orvale::testing::write_file(dir / "elsewhere" / "real.m3u", "old\n");
  fs::create_symlink(dir / "elsewhere" / "real.m3u", dir / "lists" / "link.m3u");
  write_playlist_m3u((dir / "lists" / "link.m3u").string(), {track_at((dir / "lists" / "a.mp3").string())});
  EXPECT_TRUE(fs::is_symlink(dir / "lists" / "link.m3u"));
  EXPECT_EQ(read_file(dir / "elsewhere" / "real.m3u"), "a.mp3\n");
  // The count of 1 shows that the write left no extra file next to the link's target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()), 1);
}

TEST(PlaylistExport, AFailedWriteIsLoggedAndLeavesNothing) {
  orvale::testing::TempDir dir;
  orvale::testing::LogCapture log;
  const std::string file = (dir / "missing" / "out.m3u").string();
  // The parent folder doesn't exist, so creating the file fails.
  write_playlist_m3u(file, {track_at("/a.mp3")});
  EXPECT_FALSE(fs::exists(file));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // `rfind` with position 0 checks only for a prefix, since the system's error text after "create:
  // " varies.
  EXPECT_EQ(lines[0].rfind("WARN orvale::plugins::db Could not export playlist to \"" + file + "\": create: ", 0), 0u);
}

// Through the command: the playlist's stored tracks, each once, in first-occurrence order; the file
// reads back to the same tracks.
using ExportCommandTest = orvale::testing::LibraryTest;

TEST_F(ExportCommandTest, WritesTheFileThroughTheDialog) {
  make_tagged(music() / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
  make_tagged(music() / "b.flac", items({{"TITLE", {"b"}}}), {}, 0.5);
  ASSERT_TRUE(run_library_scan(*db, nullptr, std::vector<std::string>{music_text()}, false));
  auto a = track_id_for_canonical_text(fs::canonical(music() / "a.flac").string());
  auto b = track_id_for_canonical_text(fs::canonical(music() / "b.flac").string());
  // The list holds a duplicate and an unknown id, so the expected output can show de-duplication
  // in first-occurrence order and dropping of ids that aren't tracks.
  auto playlist = db->insert_playlist("P", {b, a, b, "not-a-track"});
  ASSERT_TRUE(playlist);
  // The direct handle is closed before `DBState` opens the same database file for the command.
  db.reset();

  auto state = database::DBState::open(tmp.path() / "orvale.db");
  ASSERT_TRUE(state) << state.error().display();
  host.state().manage(*state);
  auto dialog = std::make_shared<FakeSaveDialog>();
  dialog->choice = (tmp.path() / "lists" / "p.m3u").string();
  fs::create_directories(tmp.path() / "lists");
  host.state().manage<SaveDialog>(dialog);

  ipc::Plugin plugin;
  plugins::db::add_library_commands(plugin, tmp.path());
  auto call = [&](const std::string& command, Json args) {
    std::promise<ipc::Reply> reply;
    ipc::CommandContext ctx{command, "main", std::move(args), &host, [&](ipc::Reply r) { reply.set_value(r); }};
    plugin.commands.at(command)(std::move(ctx));
    return reply.get_future().get();
  };

  auto reply = call("export_playlist", Json{{"id", playlist->id}});
  EXPECT_TRUE(reply.ok);
  // The reply is sent before the dialog answers, so the file is read only after `join` has waited
  // for the answering thread.
  EXPECT_EQ(reply.body, "null");
  dialog->join();
  EXPECT_EQ(dialog->shown, 1);
  ASSERT_EQ(dialog->filters.size(), 1u);
  EXPECT_EQ(dialog->filters[0].name, "playlist");
  EXPECT_EQ(dialog->filters[0].extensions, std::vector<std::string>{"m3u"});
  EXPECT_EQ(read_file(*dialog->choice), "../music/b.flac\n../music/a.flac\n");

  // An unknown playlist id still replies `null`, and the dialog is never shown.
  auto unknown = call("export_playlist", Json{{"id", "nope"}});
  EXPECT_EQ(unknown.body, "null");
  EXPECT_EQ(dialog->shown, 1);

  auto refused = call("export_playlist", Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "invalid args `id` for command `export_playlist`: command export_playlist missing required key id");

  // The exported file imports back to the same tracks.
  auto scanned = call("scan_library", Json{{"importPaths", {(tmp.path() / "lists").string()}}, {"refresh", false}});
  ASSERT_TRUE(scanned.ok) << scanned.body;
  // Scanning the lists folder adds one playlist and no tracks; it is named after the file's stem,
  // "p", and holds b then a.
  EXPECT_EQ(scanned.body, "{\"track_count\":0,\"track_failures\":0,\"playlist_count\":1,\"playlist_failures\":0}");
  auto all = (*state)->submit([](database::DB& d) { return d.get_all_playlists(); }).get();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].name, "p");
  EXPECT_EQ((*all)[1].tracks, (std::vector<std::string>{b, a}));
}
