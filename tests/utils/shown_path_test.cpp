#include "libs/utils/shown_path.h"

#include <gtest/gtest.h>

#include "libs/utils/text.h"

namespace orvale::utils {
namespace {

const std::string kCut = "\xE2\x80\xA6";  // "…"

// Names that would not print as they are: one line, in the order they are written, every character seen.
TEST(ShownPathTest, EscapesWhatWouldNotPrintAsItIs) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "/m/a b.mp3", "/m/a b.mp3"},
      {"a backslash stays", "/m/a\\nb.mp3", "/m/a\\nb.mp3"},
      {"newline", "/m/a\nb.mp3", "/m/a\\nb.mp3"},
      {"tab", "/m/a\tb.mp3", "/m/a\\tb.mp3"},
      {"carriage return and newline", "a\r\nb", "a\\r\\nb"},
      {"escape", "a\x1B[31mb", "a\\x1B[31mb"},
      {"NUL and unit separator", std::string("a\0b\x1F", 4), "a\\x00b\\x1F"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"C1: NEL, CSI",
       "a\xC2\x85"
       "b\xC2\x9B",
       "a\\x85b\\x9B"},
      {"the first character past C1 prints", "\xC2\xA0x", "\xC2\xA0x"},
      {"right-to-left override",
       "music/\xE2\x80\xAE"
       "evil3pm.exe",
       "music/\\u{202E}evil3pm.exe"},
      {"isolates, marks and embeddings",
       "\xE2\x81\xA6"
       "a\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C\xE2\x80\xAA",
       "\\u{2066}a\\u{2069}\\u{200E}\\u{200F}\\u{061C}\\u{202A}"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u{2028}b\\u{2029}"},
      {"invalid UTF-8", "rel/\xFF\xC3.ogg", "rel/\xEF\xBF\xBD\xEF\xBF\xBD.ogg"},
      {"an ill-formed sequence is not a C1 character", "a\x85", "a\xEF\xBF\xBD"},
      {"other scripts print", "/m/\xE4\xB8\xAD\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D caf\xC3\xA9.mp3",
       "/m/\xE4\xB8\xAD\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D caf\xC3\xA9.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_path(c.in, 80), c.out);
  }
}

// A text wider than the bound is cut in the middle, the file name kept whole where it fits; a cut never splits a
// character, a grapheme cluster or an escape, and the result is never wider than the bound.
TEST(ShownPathTest, ShortensLongPathsInTheMiddle) {
  const std::string a40(40, 'a');
  const std::string wide = "\xE4\xB8\xAD";                                    // U+4E2D, two columns
  const std::string accented = "e\xCC\x81";                                   // "e" and U+0301: one cluster, one column
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man, ZWJ, woman: one cluster
  const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";         // U+2764 asked to show as a picture (U+FE0F)
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators: a flag
  struct Case {
    const char* name;
    std::string in;
    std::size_t columns;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"exactly the bound", "/m/0123456789abcdef", 19, "/m/0123456789abcdef"},
      {"the folders cut, the file name whole", "/home/someone/Music/Some Artist/Some Album/01 Song.mp3", 30,
       "/home/someone/Mus" + kCut + "/01 Song.mp3"},
      {"the file name just fits", "/m/n/0123456789.mp3", 16, kCut + "/0123456789.mp3"},
      {"a file name wider than the bound", "/m/" + a40 + ".mp3", 20, kCut + "/aaaaaaaa" + kCut + "aaaaa.mp3"},
      {"a name without folders", "abcdefghijklmnopqrstuvwxyz.mp3", 20, "abcdefghi" + kCut + "uvwxyz.mp3"},
      {"a name under the root", "/abcdefghijklmnopqrstuvwxyz.mp3", 20, "/abcdefghi" + kCut + "vwxyz.mp3"},
      {"a folder's trailing slash is part of its name", "/music/albums/abcdefghij/", 16, "/mu" + kCut + "/abcdefghij/"},
      {"wide characters count two columns", "/m/" + wide + wide + wide + wide + wide + wide + ".mp3", 12,
       kCut + "/" + wide + wide + kCut + ".mp3"},
      {"an accent stays with its letter", "x/" + accented + accented + accented + accented + accented + "z", 7,
       kCut + "/" + accented + accented + kCut + accented + "z"},
      {"an emoji sequence stays whole", "x/" + family + family + family + family + "z", 8,
       kCut + "/" + family + kCut + family + "z"},
      {"an emoji shown as a picture counts two", "x/" + heart + heart + heart + heart + heart + heart + "z", 8,
       kCut + "/" + heart + kCut + heart + "z"},
      {"a flag counts two", "x/" + flag + flag + flag + flag + flag + flag + "z", 8,
       kCut + "/" + flag + kCut + flag + "z"},
      {"escapes are cut whole", "x/\n\n\n\n\n\n", 10, kCut + "/\\n" + kCut + "\\n\\n"},
      {"escapes count their width", "\x1B\x1B\x1B/a.mp3", 14, "\\x1B" + kCut + "/a.mp3"},
      {"invalid UTF-8 at the cut", "/m/\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7,
       kCut + "/\xEF\xBF\xBD\xEF\xBF\xBD" + kCut + "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a bound of one", "/m/abc", 1, kCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = shown_path(c.in, c.columns);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

// A path of 4,000 bytes with a newline in every folder's name: one line of at most 80 characters.
TEST(ShownPathTest, ALongPathBecomesOneShortLine) {
  std::string path;
  while (path.size() < 4000) path += "/a folder with a long name\n";
  path += "/the song.mp3";
  const std::string out = shown_path(path, 80);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_TRUE(out.ends_with(kCut + "/the song.mp3")) << out;
  EXPECT_EQ(out.rfind("/a folder with a long name\\n/a folder", 0), 0u) << out;
  EXPECT_EQ(out.size(), 80u + 2u);  // ASCII but for the "…", three bytes
}

// One cluster of a letter and 65,000 accents (an argument need not name a file): its accents past the first
// few are escaped and cut like any other text, so the line stays short and quick to lay out.
TEST(ShownPathTest, ALetterUnderThousandsOfAccentsStaysShort) {
  std::string name = "/m/a";
  for (int i = 0; i < 65000; ++i) name += "\xCC\x81";  // U+0301
  const std::string out = shown_path(name + ".mp3", 70);
  EXPECT_LE(out.size(), 70u * 4u);
  EXPECT_TRUE(out.ends_with("\\u{0301}.mp3")) << out;
  EXPECT_TRUE(is_valid_utf8(out));
}

}  // namespace
}  // namespace orvale::utils
