/*
 * Tests the playlist-file helpers: recognising URLs that name a host, reading an M3U stream one
 * entry path at a time, naming a playlist from its file, and the path helpers used to resolve and
 * write entries. `next_playlist_entry_path` is called until it returns nothing, and relative
 * entries are resolved against the folder given to it.
 */
#include "libs/library/playlist_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "libs/library/playlist_export.h"

using namespace orvale::library;

TEST(PlaylistFile, UrlWithHost) {
  struct Case {
    const char* text;
    bool has_host;
  };
  const Case cases[] = {
      {"http://example.com/a.mp3", true},
      {"HTTPS://example.com", true},
      {"http:example.com/a", true},
      {"ftp://user@10.0.0.1:21/a", true},
      {"http://[::1]/a.mp3", true},
      {"file://server/share/a.mp3", true},
      {"foo://host/a", true},
      {"file:///music/a.mp3", false},
      {"file://localhost/a.mp3", false},
      {"file://LOCALHOST/a.mp3", false},
      {"C:\\Music\\a.mp3", false},
      {"c:/music/a.mp3", false},
      {"/music/a.mp3", false},
      {"a.mp3", false},
      {"http://", false},
      {"mailto:someone@example.com", false},
      {"1http://x.com", false},
      {"foo:///a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_url_with_host(c.text), c.has_host) << c.text;
}

TEST(PlaylistFile, EntriesOfOneFile) {
  const std::string text =
      "#EXTM3U\n"
      "\n"
      "   # indented comment\n"
      "#EXTINF:123,Artist - Title\n"
      "  a.mp3  \r\n"
      "sub/b.flac\n"
      "/abs/c.ogg\n"
      "http://example.com/stream.mp3\n"
      "file://server/x.mp3\n"
      "file:///abs/d.mp3\n"
      "bad \xff\xfe line.mp3\n"
      "\xe3\x80\x80wide space.mp3\xc2\xa0\n"
      "e.mp3\rf.mp3\r\n"
      "last.mp3";
  std::istringstream in(text);
  std::vector<std::string> entries;
  while (auto entry = next_playlist_entry_path(in, "/lists")) entries.push_back(*entry);
  const std::vector<std::string> expected = {
      "/lists/a.mp3",          "/lists/sub/b.flac",   "/abs/c.ogg",     "/lists/file:///abs/d.mp3",
      "/lists/wide space.mp3", "/lists/e.mp3\rf.mp3", "/lists/last.mp3"};
  EXPECT_EQ(entries, expected);
}

// A line holding a NUL names no file: it is dropped like an undecodable line, and the lines around
// it are still read.
TEST(PlaylistFile, LinesWithNulAreDropped) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // Every UTF-16 case gives no entries, because each of its lines contains a NUL byte.
  const std::vector<Case> cases = {
      {"NUL inside a path", "a.mp3\0junk\nb.mp3\n"s, {"/lists/b.mp3"}},
      {"NUL at the end", "a.mp3\0\nb.mp3\n"s, {"/lists/b.mp3"}},
      {"NUL alone", "\0\nb.mp3\n"s, {"/lists/b.mp3"}},
      {"NUL after a comment mark", "#\0x\nb.mp3\n"s, {"/lists/b.mp3"}},
      // UTF-16 LE "a.mp3\n" read as bytes: each line holds NULs, the second starts with the line feed's.
      {"UTF-16 LE without a mark",
       "a\0.\0m\0p\0"
       "3\0\n\0b\0.\0m\0p\0"
       "3\0\n\0"s,
       {}},
      {"UTF-16 LE with a mark",
       "\xff\xfe"
       "a\0.\0m\0p\0"
       "3\0\n\0"s,
       {}},
      {"UTF-16 BE",
       "\0a\0.\0m\0p\0"
       "3\0\n"s,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    std::vector<std::string> entries;
    while (auto entry = next_playlist_entry_path(in, "/lists")) entries.push_back(*entry);
    EXPECT_EQ(entries, c.expected);
  }
}

TEST(PlaylistFile, NamesAndFolders) {
  // The name is the file name without its last extension, so inner dots stay. A name that can't be
  // decoded gives "unknown playlist".
  EXPECT_EQ(playlist_name_for("/a/My Mix.m3u"), "My Mix");
  EXPECT_EQ(playlist_name_for("/a/x.y.m3u"), "x.y");
  EXPECT_EQ(playlist_name_for("/a/\xff.m3u"), "unknown playlist");
  // A file at the root has "/" as its folder, and a bare name has an empty one.
  EXPECT_EQ(parent_folder("/a/b.m3u"), "/a");
  EXPECT_EQ(parent_folder("/b.m3u"), "/");
  EXPECT_EQ(parent_folder("b.m3u"), "");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
}

TEST(PlaylistExport, RelativeTrackPath) {
  struct Case {
    const char* track;
    const char* folder;
    const char* expected;
  };
  // Paths are compared case-sensitively, so "album" differs from "Album". Repeated slashes and "."
  // are collapsed. A relative track stays as it is, and a folder containing ".." leaves the track
  // absolute.
  const Case cases[] = {
      {"/music/Album/a.mp3", "/music", "Album/a.mp3"},
      {"/music/Album/a.mp3", "/lists", "../music/Album/a.mp3"},
      {"/music/Album/a.mp3", "/music/Album/Sub", "../a.mp3"},
      {"/music/Album/a.mp3", "/music/Album", "a.mp3"},
      {"/music/Album/a.mp3", "/music/album", "../Album/a.mp3"},
      {"/music//Album/./a.mp3", "/music/", "Album/a.mp3"},
      {"relative/a.mp3", "/music", "relative/a.mp3"},
      {"/music/a.mp3", "/music/../x", "/music/a.mp3"},
      {"/music/a.mp3", "/", "music/a.mp3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relative_track_path(c.track, c.folder), c.expected) << c.track << " in " << c.folder;
}
