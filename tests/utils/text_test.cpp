#include "libs/utils/text.h"

#include <gtest/gtest.h>

namespace orvale::utils {
namespace {

TEST(Utf8LossyTest, ReplacesEachMaximalIllFormedPart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain /music/a.mp3", "plain /music/a.mp3"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"a\xC3", "a" + R},  // cut short at the end
      {"\xF0\x9F\x8E"
       "x",
       R + "x"},                            // a 4-byte sequence cut short is one part
      {"\xE0\x80\x80", R + R + R},          // overlong: no valid prefix
      {"\xED\xA0\x80", R + R + R},          // a surrogate is not UTF-8
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xC0\xAF", R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_EQ(path_to_text(std::filesystem::path("/m/\xFFx.mp3")), "/m/" + R + "x.mp3");
}

TEST(SamePathTest, ComparesComponentByComponent) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"/music/a.mp3", "/music/a.mp3", true},
      {"/music//a.mp3", "/music/a.mp3", true},
      {"/music/./a.mp3", "/music/a.mp3", true},
      {"/music/a.mp3/", "/music/a.mp3", true},
      {"./music", "music", true},
      {"/music/A.mp3", "/music/a.mp3", false},   // names match exactly
      {"music/a.mp3", "/music/a.mp3", false},    // relative is not absolute
      {"/music/../a.mp3", "/a.mp3", false},      // the file system is not consulted
      {"/music\\a.mp3", "/music/a.mp3", false},  // "\" is an ordinary character here
      {"/", "//", true},
      {"", ".", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(path_key(c.a) == path_key(c.b), c.same) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(path_key("//music/./x//y/"), "/music/x/y");
  EXPECT_EQ(path_key("/"), "/");
  EXPECT_EQ(path_key("a/b"), "a/b");
}

}  // namespace
}  // namespace orvale::utils
