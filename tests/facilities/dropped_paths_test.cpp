// What `fs` may read: dropped files and folders; lstat of a link.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "shell/facilities/rules/dropped_paths.h"

namespace orvale::shell::rules {
namespace {

namespace fs = std::filesystem;

// A folder admitted with true allows itself and every path beneath it. Paths are normalized by
// their text first: repeated slashes and "." are ignored, and ".." is resolved before matching. A
// file admitted with false allows only its exact path. Matching is by whole components, so
// /music/AlbumsX is not under /music/Albums. Relative paths are refused both when admitted and
// when checked.
TEST(DroppedPaths, AFolderAdmitsWhatIsBeneathItAFileOnlyItself) {
  DroppedPaths dropped;
  dropped.admit("/music/Albums", true);
  dropped.admit("/tmp/song.mp3", false);
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/music/Albums", true},
      {"/music/Albums/", true},
      {"/music/Albums/a/b.flac", true},
      {"/music//Albums/./a", true},
      {"/music/Albums/../Other", false},  // ".." cannot climb out
      {"/music/Albums/a/../../../etc/passwd", false},
      {"/music/AlbumsX", false},  // a sibling sharing the prefix
      {"/music", false},
      {"/tmp/song.mp3", true},
      {"/tmp/song.mp3/x", false},  // nothing is beneath a file
      {"/tmp", false},
      {"music/Albums", false},  // relative paths are never admitted
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dropped.allows(c.path), c.allowed) << c.path;
  dropped.admit("relative/dir", true);
  EXPECT_FALSE(dropped.allows("relative/dir"));
  // clear() forgets every admitted path, folders and files alike.
  dropped.clear();
  EXPECT_FALSE(dropped.allows("/music/Albums"));
  EXPECT_EQ(forbidden_path_text("/etc"), "forbidden path: /etc");
}

// lstat_json describes the entry without following a link, so the link reports isSymlink and not
// isFile. The file reports size 5 for the five bytes written. A missing path gives an error whose
// text names the path.
TEST(Lstat, ReportsTheLinkItselfNotItsTarget) {
  fs::path dir = fs::temp_directory_path() / ("orvale-lstat-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "f.txt") << "hello"; }
  fs::create_symlink(dir / "f.txt", dir / "link");
  auto file = lstat_json((dir / "f.txt").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(dump_json(*file), R"({"isFile":true,"isDirectory":false,"isSymlink":false,"size":5})");
  auto folder = lstat_json(dir.string());
  ASSERT_TRUE(folder);
  EXPECT_TRUE((*folder)["isDirectory"].get<bool>());
  auto link = lstat_json((dir / "link").string());
  ASSERT_TRUE(link);
  EXPECT_TRUE((*link)["isSymlink"].get<bool>());
  EXPECT_FALSE((*link)["isFile"].get<bool>());
  auto missing = lstat_json((dir / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("missing"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvale::shell::rules
