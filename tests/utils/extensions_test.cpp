/*
 * Tests the extension rule: path_extension takes the text after the last dot of the file name. A
 * trailing slash or "." component is skipped, a leading dot does not count, and the text is empty
 * when nothing follows the dot. has_supported_extension matches that text case-sensitively against
 * a given list. lower_case_extension lowers it.
 */
#include "libs/utils/extensions.h"

#include <gtest/gtest.h>

namespace orvale::utils {
namespace {

TEST(ExtensionTest, ExactCaseSensitiveMatchOfTheLastComponent) {
  struct Case {
    std::string path;
    bool audio;
  };
  const std::vector<Case> cases = {
      {"/m/song.mp3", true},
      {"/m/SONG.MP3", false},
      {"/m/song.Mp3", false},
      {"/m/a.tar.mp3", true},
      {"/m/song.", false},
      {"/m/.mp3", false},
      {"/m/..mp3", true},
      {"/m/song", false},
      {"/m/live.mp3/", true},
      {"/m/live.mp3/.", true},
      {"/m.mp3/song", false},
      {"/m/a.mp3/..", false},
      {"/m/a.\xFF", false},
      {"/m/b.weba", true},
      {"/m/c.3gp", true},
      {"/m/d.opus", true},
      {"/m/e.m3u", false},
      {"song.flac", true},
      {"", false},
      {"/", false},
  };
  // The list is passed in by the caller. m3u is in PLAYLIST_EXTENSIONS but not in
  // SUPPORTED_EXTENSIONS, and m3u8 matches neither.
  for (const auto& c : cases) EXPECT_EQ(has_supported_extension(c.path, SUPPORTED_EXTENSIONS), c.audio) << c.path;
  EXPECT_TRUE(has_supported_extension("/m/list.m3u", PLAYLIST_EXTENSIONS));
  EXPECT_FALSE(has_supported_extension("/m/list.M3U", PLAYLIST_EXTENSIONS));
  EXPECT_FALSE(has_supported_extension("/m/list.m3u8", PLAYLIST_EXTENSIONS));
  EXPECT_EQ(path_extension("/m/song."), "");
  EXPECT_EQ(path_extension("/m/a.tar.mp3"), "mp3");
}

// The one extension rule, for the list tests above and for the readers that lower-case it.
TEST(ExtensionTest, ExtensionOfTheFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/m/a.mp3", "mp3"}, {"/m/a.b.FLAC", "FLAC"}, {"/m/noext", ""}, {"/m/.hidden", ""},
      {"/m/..", ""},       {"/m.d/file", ""},       {"a.", ""},       {"/m/a.ogg/", "ogg"},
  };
  // A dot in a directory name does not count, as "/m.d/file" gives an empty extension.
  for (const auto& [path, ext] : cases) EXPECT_EQ(path_extension(path), ext) << path;
  EXPECT_EQ(lower_case_extension("/m/a.b.FLAC"), "flac");
  EXPECT_EQ(lower_case_extension("/m/Song.Opus/"), "opus");
  EXPECT_EQ(lower_case_extension("/m/.MP3"), "");
}

}  // namespace
}  // namespace orvale::utils
