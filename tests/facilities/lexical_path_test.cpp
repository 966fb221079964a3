// The `path` facility's answers, from the text of a path alone.
#include <gtest/gtest.h>

#include "shell/facilities/rules/lexical_path.h"

namespace orvale::shell::rules {
namespace {

// Normalizing drops "." and empty components, and ".." removes the component before it. At the
// root ".." is dropped, but leading ".." in a relative path are kept. An empty result becomes ".".
TEST(PathCommands, LexicalAnswers) {
  struct Case {
    const char* in;
    const char* normalized;
  } normal[] = {
      {"/a/./b//c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"../a/./b", "../a/b"},
      {"a/../..", ".."},
      {"", "."},
      {"/", "/"},
      {".", "."},
  };
  for (const auto& c : normal) EXPECT_EQ(normalize_path(c.in), c.normalized) << c.in;

  // Joining restarts at an absolute component, skips empty components, drops a trailing slash, and
  // turns an empty list into ".".
  EXPECT_EQ(join_paths({"/music", "Album", "a.mp3"}), "/music/Album/a.mp3");
  EXPECT_EQ(join_paths({"/music", "/other", "x"}), "/other/x");
  EXPECT_EQ(join_paths({"a", "", "b/"}), "a/b");
  EXPECT_EQ(join_paths({}), ".");

  // Dirname and basename ignore a trailing slash, and both give no value for the root. A suffix is
  // removed from the basename with or without its dot; a suffix that doesn't match leaves the name
  // whole.
  EXPECT_EQ(*path_dirname("/music/Album/a.mp3"), "/music/Album");
  EXPECT_EQ(*path_dirname("/music/"), "/");
  EXPECT_EQ(*path_dirname("a.mp3"), ".");
  EXPECT_FALSE(path_dirname("/"));
  EXPECT_FALSE(path_dirname(""));

  EXPECT_EQ(*path_basename("/music/a.mp3", std::nullopt), "a.mp3");
  EXPECT_EQ(*path_basename("/music/a.mp3", std::string(".mp3")), "a");
  EXPECT_EQ(*path_basename("/music/a.mp3", std::string("mp3")), "a");
  EXPECT_EQ(*path_basename("/music/a.mp3", std::string(".flac")), "a.mp3");
  EXPECT_EQ(*path_basename("/music/Album/", std::nullopt), "Album");
  EXPECT_FALSE(path_basename("/", std::nullopt));

  // Extname gives the text after the last dot, without the dot. It gives no value when the name's
  // only dot comes first or when the name ends with a dot.
  EXPECT_EQ(*path_extname("/music/a.tar.gz"), "gz");
  EXPECT_FALSE(path_extname("/music/.hidden"));
  EXPECT_FALSE(path_extname("/music/noext"));
  EXPECT_FALSE(path_extname("/music/trailing."));

  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x"));
  EXPECT_FALSE(path_is_absolute(""));
}

}  // namespace
}  // namespace orvale::shell::rules
