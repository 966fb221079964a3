/*
 * Drives run_library_scan against folder trees built in a temporary music folder and checks four
 * things: the four counts it returns, the rows left in the database, the progress events sent to
 * the host and the lines logged under orvale::plugins::db. The ScanTest fixture wraps the scan
 * call and reads rows and events back in a fixed order, so each test only builds files, scans and
 * compares. The cases cover which names are picked up, rescans that skip stored files and refresh
 * mode. They also cover files reached more than once through links or repeated folders, the pacing
 * of progress events, and special files that must fail without blocking.
 */
#include "libs/library/scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "libs/track/tags.h"
#include "library/library_fixture.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace orvale;
using namespace orvale::library;
using orvale::testing::items;
using orvale::testing::LogCapture;
using orvale::testing::make_tagged;
using orvale::testing::write_file;

namespace {

// Inherits db, host, tmp, music() and music_text() from LibraryTest; rows stored by one scan
// remain for the next scan in the same test, which the rescan tests rely on.
class ScanTest : public orvale::testing::LibraryTest {
 protected:
  // Scans with the fixture's database and host; refresh defaults to false, the mode that adds new
  // files instead of rewriting rows already stored.
  Result<ScanResult> scan(std::vector<std::string> folders, bool refresh = false) {
    return run_library_scan(*db, &host, folders, refresh);
  }
  // Returns every stored track sorted by path, so tests can index rows in a fixed order (a.flac
  // before b.flac) whatever order the database gives.
  std::vector<Track> stored() {
    auto tracks = db->get_all_tracks();
    EXPECT_TRUE(tracks);
    auto out = std::move(*tracks);
    std::sort(out.begin(), out.end(), [](const Track& a, const Track& b) { return a.path < b.path; });
    return out;
  }
  // Checks that each host event is LibraryScanProgress whose payload serialises to exactly
  // {"current":N,"total":T}, with no extra keys and current first. It then returns the currents
  // sorted, so the comparison ignores the order events arrived in.
  std::vector<std::uint64_t> progress_currents(std::uint64_t expected_total) {
    std::vector<std::uint64_t> out;
    for (const auto& [event, payload] : host.events()) {
      EXPECT_EQ(event, "LibraryScanProgress");
      EXPECT_EQ(dump_json(payload), "{\"current\":" + std::to_string(payload["current"].get<std::uint64_t>()) +
                                        ",\"total\":" + std::to_string(expected_total) + "}");
      out.push_back(payload["current"].get<std::uint64_t>());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(ScanTest, StoresTheTracksOfAFolderTreeAndCountsFailures) {
  fs::create_directories(music() / "Album" / "Disc 2");
  fs::create_directories(music() / ".hidden");
  // One tagged file per extension, so each of these names must count as an audio file; the title
  // is the extension itself.
  for (const char* ext : {"mp3", "aac", "m4a", "3gp", "wav", "ogg", "opus", "flac"})
    make_tagged(music() / "Album" / (std::string("t.") + ext), items({{"TITLE", {ext}}, {"ARTIST", {"A"}}}));
  make_tagged(music() / "Album" / "Disc 2" / "deep.flac", items({{"TITLE", {"deep"}}}));
  // Lies inside a dot-named folder, which the walk leaves out: it is neither stored nor counted as
  // found.
  make_tagged(music() / ".hidden" / "secret.flac", items({{"TITLE", {"no"}}}));
  // Upper-case extension; the expected counts show it is not picked up.
  make_tagged(music() / "LOUD.MP3", items({{"TITLE", {"no"}}}));
  write_file(music() / "empty.mp3", "");
  write_file(music() / "text.flac", "not audio");
  // Holds real FLAC bytes under a .weba name; it is counted among the files found yet ends up a
  // failure, not a track.
  write_file(music() / "x.weba", orvale::testing::read_file(music() / "Album" / "t.flac"));
  // Neither an audio nor a playlist name, so it is not found.
  write_file(music() / "cover.jpg", "jpg");

  LogCapture log;
  auto result = scan({music_text()});
  ASSERT_TRUE(result) << result.error().display();
  // The fields are track_count, track_failures, playlist_count and playlist_failures, in the order
  // the JSON below shows.
  EXPECT_EQ(*result, (ScanResult{9, 3, 0, 0}));
  EXPECT_EQ(dump_json(scan_result_to_json(*result)),
            "{\"track_count\":9,\"track_failures\":3,\"playlist_count\":0,\"playlist_failures\":0}");

  auto tracks = stored();
  ASSERT_EQ(tracks.size(), 9u);
  for (const auto& t : tracks) {
    // Each row's id must match what get_track_id_for_path gives for its stored path.
    EXPECT_EQ(t.id, *get_track_id_for_path(t.path));
    // Every stored path starts with the music folder plus /Album/, so nothing outside Album was
    // stored.
    EXPECT_EQ(t.path.rfind(music_text() + "/Album/", 0), 0u) << t.path;
  }
  // With 12 files only the event before reading (0) and the final one (12) are sent, since 12 is
  // below the 200-file step.
  EXPECT_EQ(progress_currents(12), (std::vector<std::uint64_t>{0, 12}));

  auto lines = log.messages("orvale::plugins::db");
  const std::vector<std::string> expected_start = {
      "Importing paths to library:",
      "  - \"" + music_text() + "\"",
      "Skipping 0 files that are already in the library",
      "Found 12 files to import",
      "0 tracks already imported (they will be skipped)",
      "Importing ID3 tags from 12 files",
      "Processing tracks 12/12",
      "9 tracks successfully scanned",
      "3 tracks failed to be scanned",
      "Found 0 playlist(s) to import",
  };
  // The whole db log must match line for line and in order; the two timing lines go to
  // orvale::libs::utils and are checked only by prefix.
  EXPECT_EQ(lines, expected_start);
  auto timing = log.messages("orvale::libs::utils");
  ASSERT_EQ(timing.size(), 2u);
  EXPECT_EQ(timing[0].rfind("Scanned all id3 tags (", 0), 0u);
  EXPECT_EQ(timing[1].rfind("Inserted tracks (", 0), 0u);
}

// The first scan stores a.flac; the second names the folder as music//./, which must resolve to
// the stored path, so only b.flac is added and a.flac is reported as skipped.
TEST_F(ScanTest, RescanSkipsStoredPathsInAnySpelling) {
  make_tagged(music() / "a.flac", items({{"TITLE", {"a"}}}));
  ASSERT_TRUE(scan({music_text()}));
  make_tagged(music() / "b.flac", items({{"TITLE", {"b"}}}));

  LogCapture log;
  auto result = scan({music_text() + "//./"});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, (ScanResult{1, 0, 0, 0}));
  auto lines = log.messages("orvale::plugins::db");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Skipping 1 files that are already in the library"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 tracks already imported (they will be skipped)"), lines.end());
  // Both rows exist and neither is duplicated.
  EXPECT_EQ(stored().size(), 2u);

  // A third scan with nothing new adds nothing and fails nothing.
  auto again = scan({music_text()});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (ScanResult{0, 0, 0, 0}));
}

// Refresh rewrites rows that already exist from the files on disk: a.flac gets its new title,
// b.flac now fails to read and keeps its old row, and the new c.flac is never stored.
TEST_F(ScanTest, RefreshUpdatesStoredRowsOnly) {
  make_tagged(music() / "a.flac", items({{"TITLE", {"old"}}}));
  make_tagged(music() / "b.flac", items({{"TITLE", {"keep"}}}));
  ASSERT_TRUE(scan({music_text()}));
  make_tagged(music() / "a.flac", items({{"TITLE", {"new"}}}));
  write_file(music() / "b.flac", "broken now");
  make_tagged(music() / "c.flac", items({{"TITLE", {"not added"}}}));

  LogCapture log;
  auto result = scan({music_text()}, true);
  ASSERT_TRUE(result) << result.error().display();
  // c.flac is read but not added, so it is not counted.
  EXPECT_EQ(*result, (ScanResult{1, 1, 0, 0}));
  auto tracks = stored();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].title, "new");
  EXPECT_EQ(tracks[1].title, "keep");
  auto lines = log.messages("orvale::plugins::db");
  // Refresh mode logs no Skipping line at all.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Skipping", 0) == 0; }), 0);
}

// The same file reached twice is read, counted and stored once; the scan does not fail. Hard links
// are two paths with two ids, so both are tracks.
TEST_F(ScanTest, SameFileMetTwiceIsReadAndCountedOnce) {
  // sub holds one track, one unreadable file and one playlist naming the track, giving {1,1,1,0}
  // however many times sub is reached.
  fs::create_directories(music() / "sub");
  make_tagged(music() / "sub" / "a.flac", items({{"TITLE", {"a"}}}));
  write_file(music() / "sub" / "broken.mp3", "");
  write_file(music() / "sub" / "list.m3u", "a.flac\n");
  fs::create_directories(tmp.path() / "links");
  // alias points at sub, so walking links reaches the same three files under other paths.
  fs::create_directory_symlink(music() / "sub", tmp.path() / "links" / "alias");
  fs::create_directories(tmp.path() / "hard");
  make_tagged(tmp.path() / "hard" / "x.flac", items({{"TITLE", {"x"}}}));
  // x.flac and y.flac share one file on disk but are two paths, so both are stored.
  fs::create_hard_link(tmp.path() / "hard" / "x.flac", tmp.path() / "hard" / "y.flac");

  struct Case {
    const char* name;
    std::vector<std::string> folders;
    bool refresh;
    ScanResult expected;
    std::size_t stored;
    std::uint64_t read;  // files read
  };
  const std::string hard = (tmp.path() / "hard").string();
  // read counts the files handed to the reader; the playlist is not among them, so each sub case
  // reads 2 (a.flac and broken.mp3), not 3.
  const std::vector<Case> cases = {
      {"folder listed twice", {music_text(), music_text()}, false, {1, 1, 1, 0}, 1, 2},
      {"nested folders", {music_text(), (music() / "sub").string()}, false, {1, 1, 1, 0}, 1, 2},
      {"inner folder first", {(music() / "sub").string(), music_text()}, false, {1, 1, 1, 0}, 1, 2},
      {"link alias", {music_text(), (tmp.path() / "links").string()}, false, {1, 1, 1, 0}, 1, 2},
      // Nothing is stored, so a refresh updates no row.
      {"refresh of a folder listed twice", {music_text(), music_text()}, true, {0, 1, 1, 0}, 0, 2},
      {"hard links", {hard, hard}, false, {2, 0, 0, 0}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty database, so rows from earlier cases do not turn adds into
    // skips.
    ASSERT_TRUE(db->reset());
    LogCapture log;
    auto result = scan(c.folders, c.refresh);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(stored().size(), c.stored);
    const auto lines = log.messages("orvale::plugins::db");
    const std::string found = "Found " + std::to_string(c.read) + " files to import";
    // The Found line shows the duplicate path was dropped before reading, not after.
    EXPECT_NE(std::find(lines.begin(), lines.end(), found), lines.end()) << found;
  }
}

// A file met again under another path (a link beside it, a link to its folder, nested folders, a tree
// also reached through links) adds no row, so no scan counts it as added: not the first, not a rescan
// that changes nothing. Nor does a rescan read it again, nor a file stored under a path that is not
// walked any more (the library folder given in another form): a file already stored is known by its
// id, not only by its path text. The log counts the stored files the walk met, and the repeats on a
// line of their own.
TEST_F(ScanTest, FileMetAgainIsNeitherCountedNorReadAgain) {
  struct Folders {
    std::vector<std::string> first;
    std::vector<std::string> rescan;
  };
  struct Case {
    const char* name;
    // Builds the case's files under its own root and returns the folders for the first scan and
    // for the rescans.
    std::function<Folders(const fs::path&)> make;
    std::uint64_t stored;     // tracks stored by the first scan; every rescan meets them all
    std::uint64_t met_again;  // files met again under another path, in every scan
  };
  // Used by the cases whose rescans walk the same folders as their first scan.
  const auto same = [](std::vector<std::string> folders) { return Folders{folders, folders}; };
  const std::vector<Case> cases = {
      {"link beside its file",
       [&](const fs::path& root) {
         make_tagged(root / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
         fs::create_symlink(root / "a.flac", root / "link.flac");
         // Walking root meets a.flac, then link.flac pointing at it: one stored, one met again.
         return same({root.string()});
       },
       1, 1},
      {"link to the folder",
       [&](const fs::path& root) {
         fs::create_directories(root / "real");
         make_tagged(root / "real" / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
         fs::create_directory_symlink(root / "real", root / "alias");
         // Both real and alias are roots, so a.flac is met again under alias after real.
         return same({(root / "real").string(), (root / "alias").string()});
       },
       1, 1},
      {"nested folders and a link",
       [&](const fs::path& root) {
         fs::create_directories(root / "sub");
         make_tagged(root / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
         make_tagged(root / "sub" / "b.flac", items({{"TITLE", {"b"}}}), {}, 0.5);
         fs::create_symlink(root / "sub" / "b.flac", root / "sub" / "c.flac");
         // Walking root meets a, b and c (a link to b, so one repeat); walking sub again meets b
         // and c (two more). That makes three repeats in all, while only a and b are stored.
         return same({root.string(), (root / "sub").string()});
       },
       2, 3},
      {"a tree also reached through two folder links and a file link",
       [&](const fs::path& root) {
         fs::create_directories(root / "tree" / "sub");
         make_tagged(root / "tree" / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
         make_tagged(root / "tree" / "sub" / "b.flac", items({{"TITLE", {"b"}}}), {}, 0.5);
         // A relative link to tree/a.flac: the one repeat this case counts.
         fs::create_symlink("../a.flac", root / "tree" / "sub" / "c.flac");
         fs::create_directory_symlink(root / "tree", root / "l1");
         fs::create_directory_symlink(root / "tree" / "sub", root / "l2");
         // The expected count of 1 shows the folder links l1 and l2 inside the walked root add no
         // repeats of their own.
         return same({root.string()});
       },
       2, 1},
      {"the library folder through a link, then by its real path",
       [&](const fs::path& root) {
         fs::create_directories(root / "real");
         make_tagged(root / "real" / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
         fs::create_directory_symlink(root / "real", root / "alias");
         // The first scan goes through alias; the rescans walk real, and must still know a.flac as
         // stored, so nothing is read and no repeat is logged.
         return Folders{{(root / "alias").string()}, {(root / "real").string()}};
       },
       1, 0},
  };
  auto line_count = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  };
  const auto met_again_line = [](std::uint64_t n) {
    // The wording the scan logs for repeats; it is expected only when the count is above zero.
    return std::to_string(n) + " files met again under another path (each file is read once)";
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db->reset());
    // A separate root per case keeps earlier cases' files out of the walk, since only the database
    // is reset between cases.
    const fs::path root = tmp.path() / ("case" + std::to_string(i));
    fs::create_directories(root);
    const auto folders = c.make(root);

    LogCapture first_log;
    auto first = scan(folders.first);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(*first, (ScanResult{c.stored, 0, 0, 0}));
    EXPECT_EQ(stored().size(), c.stored);
    auto lines = first_log.messages("orvale::plugins::db");
    EXPECT_EQ(line_count(lines, "0 tracks already imported (they will be skipped)"), 1);
    // The repeat line appears once when there were repeats, and not at all otherwise.
    EXPECT_EQ(line_count(lines, met_again_line(c.met_again)), c.met_again > 0 ? 1 : 0);

    // Two rescans, so a rescan that follows a rescan which changed nothing is checked too.
    for (int rescan = 0; rescan < 2; ++rescan) {
      LogCapture log;
      // A fresh host, so the event list holds only this rescan's events.
      orvale::testing::FakeHost fresh;
      auto again = run_library_scan(*db, &fresh, folders.rescan, false);
      ASSERT_TRUE(again) << again.error().display();
      EXPECT_EQ(*again, (ScanResult{0, 0, 0, 0}));
      EXPECT_EQ(stored().size(), c.stored);
      lines = log.messages("orvale::plugins::db");
      // No file is read: the only progress event is the one before reading, for 0 files.
      EXPECT_EQ(line_count(lines, "Found 0 files to import"), 1);
      ASSERT_EQ(fresh.events().size(), 1u);
      EXPECT_EQ(dump_json(fresh.events()[0].second), "{\"current\":0,\"total\":0}");
      // The rescan reports every stored track as already imported.
      EXPECT_EQ(line_count(lines, std::to_string(c.stored) + " tracks already imported (they will be skipped)"), 1);
      EXPECT_EQ(line_count(lines, met_again_line(c.met_again)), c.met_again > 0 ? 1 : 0);
    }
  }
}

// Progress goes out at 0 before reading, at each multiple of 200 and at the total: 450 files give
// 0, 200, 400 and 450, while 200 files give only 0 and 200, because the last count and the
// multiple coincide.
TEST_F(ScanTest, ProgressEventsEvery200AndTheLast) {
  struct Case {
    std::size_t files;
    std::vector<std::uint64_t> events;
  };
  const std::vector<Case> cases = {{0, {0}}, {1, {0, 1}}, {200, {0, 200}}, {450, {0, 200, 400, 450}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    // A folder per case, so each scan sees exactly its own files.
    fs::path folder = tmp.path() / ("n" + std::to_string(c.files));
    fs::create_directories(folder);
    // Unreadable files draw numbers like any other.
    for (std::size_t i = 0; i < c.files; ++i) write_file(folder / (std::to_string(i) + ".mp3"), "");
    orvale::testing::FakeHost fresh;
    auto result = run_library_scan(*db, &fresh, std::vector<std::string>{folder.string()}, false);
    ASSERT_TRUE(result);
    // Every empty file fails, so the failure count equals the file count.
    EXPECT_EQ(result->track_failures, c.files);
    std::vector<std::uint64_t> currents;
    for (const auto& [event, payload] : fresh.events()) {
      EXPECT_EQ(payload["total"], c.files);
      currents.push_back(payload["current"].get<std::uint64_t>());
    }
    // Sorted because the test checks which values were sent, not their order.
    std::sort(currents.begin(), currents.end());
    EXPECT_EQ(currents, c.events);
  }
}

// With main_window false no progress event reaches the host, and a folder that does not exist adds
// nothing and does not fail the scan.
TEST_F(ScanTest, NoMainWindowNoEventsAndMissingFolderIsEmpty) {
  host.main_window = false;
  make_tagged(music() / "a.flac", items({{"TITLE", {"a"}}}));
  auto result = scan({music_text(), (tmp.path() / "missing").string()});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->track_count, 1u);
  EXPECT_TRUE(host.events().empty());
}

// A FIFO or a device named like an audio or playlist file fails; the scan does not block on it.
TEST_F(ScanTest, SpecialFilesFailWithoutBlocking) {
  make_tagged(music() / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
  // A FIFO with an audio name; a blocking open for reading would wait for a writer, so the scan
  // must fail it instead.
  ASSERT_EQ(mkfifo((music() / "pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((music() / "pipe.m3u").c_str(), 0600), 0);
  // A link to an endless device under an audio name.
  fs::create_symlink("/dev/zero", music() / "zero.flac");
  auto result = scan({music_text()});
  ASSERT_TRUE(result) << result.error().display();
  // pipe.mp3 and zero.flac are track failures (2), pipe.m3u is a playlist failure (1), and only
  // a.flac is stored.
  EXPECT_EQ(*result, (ScanResult{1, 2, 0, 1}));
}
