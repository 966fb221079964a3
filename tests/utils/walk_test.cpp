#include "libs/utils/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "libs/utils/extensions.h"

namespace orvale::utils {
namespace {

namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvale-walk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string at(const std::string& relative) const { return (base_ / relative).string(); }
  void file(const std::string& relative) {
    fs::create_directories((base_ / relative).parent_path());
    std::ofstream(base_ / relative) << "x";
  }
  void dir(const std::string& relative) { fs::create_directories(base_ / relative); }
  void link(const std::string& target, const std::string& relative) {
    fs::create_directories((base_ / relative).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), (base_ / relative).c_str()), 0) << relative;
  }
  std::vector<std::string> walk(const std::string& root) { return scan_dir(root, SUPPORTED_EXTENSIONS); }
  // The walk's results relative to base, sorted (the listing order is the file system's).
  std::vector<std::string> walk_sorted(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& p : walk(root)) out.push_back(p.substr(base_.string().size() + 1));
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path base_;
};

using Paths = std::vector<std::string>;

TEST_F(WalkTest, KeepsExactExtensionsAndPrunesHiddenAndNonUtf8Names) {
  file("root/song.mp3");
  file("root/SONG.MP3");
  file("root/a.tar.mp3");
  file("root/song.");
  file("root/notes.txt");
  file("root/.hidden.mp3");
  file("root/.git/objects/x.mp3");
  file("root/.trash/deep/y.flac");
  file("root/live.mp3/inner.flac");  // a directory with an audio extension is listed too
  file("root/sub/c.ogg");
  file("root/sub/list.m3u");
  file("root/bad\xFF.mp3");
  file("root/dir\xFF/z.mp3");
  EXPECT_EQ(walk_sorted(at("root")),
            (Paths{"root/a.tar.mp3", "root/live.mp3", "root/live.mp3/inner.flac", "root/song.mp3", "root/sub/c.ogg"}));
  EXPECT_EQ(scan_dir(at("root"), PLAYLIST_EXTENSIONS), (Paths{at("root/sub/list.m3u")}));
}

TEST_F(WalkTest, PreOrderWithPathsInTheRootsForm) {
  file("root/a.mp3/b.mp3/c.mp3");
  file("root/a.mp3/d.mp3");
  auto found = scan_dir(at("root") + "//", SUPPORTED_EXTENSIONS);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], at("root") + "//a.mp3");
  // Every entry comes right after its directory's earlier entries, never before its directory.
  for (std::size_t i = 1; i < found.size(); ++i)
    EXPECT_NE(std::find(found.begin(), found.begin() + i, fs::path(found[i]).parent_path().string()), found.end())
        << found[i];
}

TEST_F(WalkTest, RootsThatGiveNothingOrOnlyThemselves) {
  file(".music/a.mp3");
  file("plain/a.mp3");
  file("single.flac");
  EXPECT_EQ(walk(at(".music")), Paths{});
  EXPECT_EQ(walk(at("missing")), Paths{});
  EXPECT_EQ(walk(""), Paths{});
  EXPECT_EQ(walk(at("single.flac")), (Paths{at("single.flac")}));
  EXPECT_EQ(walk(at("plain") + "/."), (Paths{at("plain") + "/./a.mp3"}));
}

TEST_F(WalkTest, FollowsLinksButNotLoops) {
  file("elsewhere/e.mp3");
  file("root/a/b/f.mp3");
  file("outside.mp3");
  link(at("elsewhere"), "root/linked");
  link(at("root"), "root/a/to_root.mp3");  // back to the root: a loop, not even listed
  link(at("root/a"), "root/a/b/to_a");     // back to an ancestor between root and link
  link("../../outside.mp3", "root/a/file_link.mp3");
  link(at("nowhere"), "root/broken.mp3");
  EXPECT_EQ(walk_sorted(at("root")), (Paths{"root/a/b/f.mp3", "root/a/file_link.mp3", "root/linked/e.mp3"}));
}

// Each real directory (device and inode) is walked once per call, whichever links lead to it: sibling
// folders that each link to all the others, or a tree also reached through links, give each entry of
// the real tree once (a link to a file is an entry of its own), so no arrangement of links makes the
// walk longer than the tree. Which path a folder is met under is the listing order's.
TEST_F(WalkTest, EachRealDirectoryIsWalkedOnce) {
  struct Case {
    const char* name;
    std::function<void()> make;        // builds the tree under base/<name>
    std::vector<std::string> entries;  // the real folder and name of each path, sorted
  };
  constexpr int SIBLINGS = 7;  // the walk along every path through the links met 13,699 paths
  std::vector<std::string> mesh_entries;
  for (int i = 0; i < SIBLINGS; ++i) mesh_entries.push_back("mesh/s" + std::to_string(i) + "/f.mp3");
  const std::vector<Case> cases = {
      {"mesh",
       [&] {
         for (int i = 0; i < SIBLINGS; ++i) {
           file("mesh/s" + std::to_string(i) + "/f.mp3");
           for (int j = 0; j < SIBLINGS; ++j)
             if (j != i) link("../s" + std::to_string(j), "mesh/s" + std::to_string(i) + "/to" + std::to_string(j));
         }
       },
       mesh_entries},
      {"tree",
       [&] {
         file("tree/real/a.mp3");
         file("tree/real/sub/b.mp3");
         link("../a.mp3", "tree/real/sub/file_link.mp3");
         link(at("tree/real"), "tree/l1");
         link(at("tree/real/sub"), "tree/l2");
         link(at("tree/real"), "tree/real/sub/back_up.mp3");  // an ancestor: not even listed
       },
       {"tree/real/a.mp3", "tree/real/sub/b.mp3", "tree/real/sub/file_link.mp3"}},
  };
  const fs::path real_base = fs::canonical(base_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::vector<std::string> entries;
    for (const auto& path : walk(at(c.name))) {
      const fs::path p(path);
      entries.push_back((fs::canonical(p.parent_path()) / p.filename()).lexically_relative(real_base).string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
  }
}

TEST_F(WalkTest, LinkedRootIsFollowedAndKeepsItsPath) {
  file("real/x.opus");
  link(at("real"), "alias");
  EXPECT_EQ(walk(at("alias")), (Paths{at("alias/x.opus")}));
}

TEST_F(WalkTest, ScanDirsConcatenatesWithoutDeduplicating) {
  file("outer/inner/a.wav");
  file("outer/b.wav");
  const std::vector<std::string> folders = {at("outer"), at("outer/inner"), at("missing")};
  auto found = scan_dirs(folders, SUPPORTED_EXTENSIONS);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(std::count(found.begin(), found.end(), at("outer/inner/a.wav")), 2);
  EXPECT_EQ(found.back(), at("outer/inner/a.wav"));  // the subfolder's own walk comes last
}

TEST_F(WalkTest, DeepTreesAreWalkedWhole) {
  std::string deep = "root";
  for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i);
  file(deep + "/bottom.flac");
  EXPECT_EQ(walk(at("root")), (Paths{at(deep + "/bottom.flac")}));
}

}  // namespace
}  // namespace orvale::utils
