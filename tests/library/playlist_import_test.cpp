/*
 * Checks that a library scan turns the playlist files it meets into stored playlists, with entries
 * resolved to track ids in file order, and that a file already imported is skipped on later scans
 * however it is reached. Each test writes files under the fixture's music folder and scans through
 * the fixture's helpers. It then compares the database's playlists and the captured log lines with
 * values worked out by hand.
 */
#include "libs/library/playlist_import.h"

#include <gtest/gtest.h>

#include "libs/library/scan.h"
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

class ImportTest : public orvale::testing::LibraryTest {
 protected:
  Result<ScanResult> scan(std::vector<std::string> folders) { return run_library_scan(*db, &host, folders, false); }
  std::vector<Playlist> playlists() {
    auto all = db->get_all_playlists();
    EXPECT_TRUE(all);
    return *all;
  }
  // The lookup's result is dereferenced unchecked; it gives the same id the import stores for that
  // path.
  std::string id_of(const fs::path& p) { return *get_track_id_for_path(p.string()); }
};

}  // namespace

TEST_F(ImportTest, PlaylistFilesBecomePlaylistsOnce) {
  fs::create_directories(music() / "Album");
  make_tagged(music() / "Album" / "a.flac", items({{"TITLE", {"a"}}}));
  make_tagged(music() / "Album" / "b.flac", items({{"TITLE", {"b"}}}));
  write_file(tmp.path() / "outside.txt", "exists, not in the library");
  // The list mixes entries the import has to cope with: a byte order mark, an absent file, a CRLF
  // ending, a URL, blanks around a name, a repeated entry and an absolute path outside the music
  // folder.
  write_file(music() / "Mix.m3u",
             "\xEF\xBB\xBF"
             "Album/a.mp3.missing\n"
             "Album/a.flac\r\n"
             "http://example.com/x.mp3\n"
             "  Album/b.flac  \n"
             "Album/a.flac\n" +
                 (tmp.path() / "outside.txt").string() + "\n");
  write_file(music() / "Album" / "empty.m3u", "#EXTM3U\n\n");
  // Only two playlists are counted below, so this upper-case extension is not imported.
  write_file(music() / "Album" / "upper.M3U", "a.flac\n");

  LogCapture log;
  auto result = scan({music_text()});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->playlist_count, 2u);
  EXPECT_EQ(result->playlist_failures, 0u);

  auto all = playlists();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "empty");
  EXPECT_TRUE(all[0].tracks.empty());
  EXPECT_EQ(all[0].import_path, (music() / "Album" / "empty.m3u").string());
  EXPECT_EQ(all[1].name, "Mix");
  // Traced from Mix.m3u: the absent file and the URL give no id, blanks and the carriage return
  // are trimmed, the repeat of a.flac is kept, and outside.txt resolves though it lies outside the
  // scanned folder.
  const std::vector<std::string> ids = {id_of(music() / "Album" / "a.flac"), id_of(music() / "Album" / "b.flac"),
                                        id_of(music() / "Album" / "a.flac"), id_of(tmp.path() / "outside.txt")};
  EXPECT_EQ(all[1].tracks, ids);

  auto lines = log.messages("orvale::plugins::db");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Found 2 playlist(s) to import"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Creating playlist \"Mix\" (4 tracks)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Creating playlist \"empty\" (0 tracks)"), lines.end());
  auto warnings = log.lines();
  // The counts in this warning are fixed by Mix.m3u as written, so changing its entries changes
  // this line.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "WARN orvale::plugins::db Playlist track mismatch (5 from playlist, 2 from library)"),
            warnings.end());

  // A second scan imports nothing; deleting a playlist brings its file back.
  auto again = scan({music_text(), music_text() + "/Album"});
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->playlist_count, 0u);
  ASSERT_TRUE(db->delete_playlist(all[1].id));
  auto back = scan({music_text()});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->playlist_count, 1u);
  EXPECT_EQ(playlists().size(), 2u);
}

TEST_F(ImportTest, SamePlaylistFileMetTwiceIsImportedOnce) {
  fs::create_directories(music() / "sub");
  write_file(music() / "sub" / "p.m3u", "x.mp3\n");
  // The playlist is met through four folder arguments: two identical, one nested and one a
  // symlink. A count of one shows that every path to the same file is taken as one.
  fs::create_directory_symlink(music() / "sub", tmp.path() / "alias");
  auto result = scan({music_text(), music_text(), (music() / "sub").string(), (tmp.path() / "alias").string()});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->playlist_count, 1u);
  EXPECT_EQ(playlists().size(), 1u);
  // Scanned alone through the symlink, the file still counts as already imported.
  auto again = scan({(tmp.path() / "alias").string()});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->playlist_count, 0u);
}

// More entries than SQLite's bound-value limit: the playlist imports and later scans still work.
TEST_F(ImportTest, PlaylistLongerThanTheVariableLimit) {
  make_tagged(music() / "a.flac", items({{"TITLE", {"a"}}}), {}, 0.5);
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "a.flac\n";
  write_file(music() / "long.m3u", text);
  auto result = scan({music_text()});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->playlist_count, 1u);
  ASSERT_EQ(playlists().size(), 1u);
  // Every repeated entry is kept, so the one track's id appears 40000 times.
  EXPECT_EQ(playlists()[0].tracks.size(), 40000u);
  auto again = scan({music_text()});
  ASSERT_TRUE(again) << again.error().display();
}

// Entries of a folder that is gone are dropped without a lookup each; every one still logs the same
// warning, in entry order, as a lookup of its own would. A missing file in a folder that exists does
// not make the folder's other files missing, and a folder part that is a file fails as it should.
TEST_F(ImportTest, EntriesOfAMissingFolderAreDroppedEachWithItsOwnWarning) {
  fs::create_directories(music() / "Album");
  make_tagged(music() / "Album" / "a.flac", items({{"TITLE", {"a"}}}));
  make_tagged(music() / "Album" / "b.flac", items({{"TITLE", {"b"}}}));
  write_file(music() / "notes.txt", "a file, not a folder");
  const std::vector<std::string> entries = {"gone/x.mp3",           "gone/y.mp3",        "Album/a.flac",
                                            "Album/missing.mp3",    "Album/b.flac",      "notes.txt/z.mp3",
                                            "gone/../Album/a.flac", "gone/deeper/w.mp3", "gone/x.mp3"};
  std::string text;
  for (const auto& entry : entries) text += entry + "\n";
  write_file(music() / "list.m3u", text);

  std::vector<std::string> expected_warnings;
  std::vector<std::string> expected_ids;
  {
    LogCapture one_by_one;
    for (const auto& entry : entries)
      if (auto id = get_track_id_for_path((music() / entry).string())) expected_ids.push_back(*id);
    expected_warnings = one_by_one.messages("orvale::libs::track");
  }
  ASSERT_EQ(expected_ids.size(), 2u);
  // Seven of the nine entries fail: both gone/x.mp3, gone/y.mp3, gone/deeper/w.mp3,
  // gone/../Album/a.flac, Album/missing.mp3 and notes.txt/z.mp3. The fourth warning is the one for
  // notes.txt/z.mp3.
  ASSERT_EQ(expected_warnings.size(), 7u);
  EXPECT_NE(expected_warnings[3].find("Not a directory"), std::string::npos) << expected_warnings[3];

  LogCapture log;
  auto result = scan({music_text()});
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(playlists().size(), 1u);
  EXPECT_EQ(playlists()[0].tracks, expected_ids);
  // Equal lists mean the scan logged one warning for each failed entry, in entry order, with the
  // same text.
  EXPECT_EQ(log.messages("orvale::libs::track"), expected_warnings);
}
