/*
 * Table-driven checks of the codecs the asset origin relies on: byte-range parsing against a file
 * size, form-query splitting and decoding, lossy UTF-8 repair, strict percent decoding, and
 * content types looked up by lower-cased extension.
 */
#include <gtest/gtest.h>

#include "libs/http/content_types.h"
#include "libs/http/form.h"
#include "libs/http/range.h"

namespace orvale::http {
namespace {

TEST(ByteRangeTest, AcceptedAndRefusedValues) {
  struct Case {
    std::string value;
    std::uint64_t size;
    std::optional<ByteRange> expected;
  };
  // The size takes part in every case: an empty file refuses every range. The unit, its case and
  // the absence of spaces are strict; leading "+" signs are accepted; only one range is allowed.
  // 18446744073709551615, the largest unsigned 64-bit value, is clamped, while one more overflows
  // and is refused.
  const std::vector<Case> cases = {
      {"bytes=0-", 1000, ByteRange{0, 999}},
      {"bytes=100-199", 1000, ByteRange{100, 199}},
      {"bytes=999-999", 1000, ByteRange{999, 999}},
      {"bytes=+5-", 1000, ByteRange{5, 999}},
      {"bytes=0-+9", 1000, ByteRange{0, 9}},
      // An end past the file is clamped to the last byte.
      {"bytes=0-1000", 1000, ByteRange{0, 999}},
      {"bytes=990-18446744073709551615", 1000, ByteRange{990, 999}},
      // Suffix ranges name the last bytes; a suffix longer than the file is the whole file.
      {"bytes=-100", 1000, ByteRange{900, 999}},
      {"bytes=-5000", 1000, ByteRange{0, 999}},
      {"bytes=-1", 1, ByteRange{0, 0}},
      // Refused.
      {"bytes=1000-", 1000, std::nullopt},
      {"bytes=10-5", 1000, std::nullopt},
      {"bytes=-0", 1000, std::nullopt},
      {"bytes=0-99,200-299", 1000, std::nullopt},
      {"Bytes=0-", 1000, std::nullopt},
      {"bytes= 0-", 1000, std::nullopt},
      {"bytes =0-", 1000, std::nullopt},
      {" bytes=0-", 1000, std::nullopt},
      {"bytes=5", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"bytes=1-2-3", 1000, std::nullopt},
      {"bytes=0x10-", 1000, std::nullopt},
      {"bytes=18446744073709551616-", 1000, std::nullopt},
      {"bytes=0-\x7f", 1000, std::nullopt},
      {"items=0-", 1000, std::nullopt},
      {"bytes=0-", 0, std::nullopt},
      {"bytes=-5", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_byte_range(c.value, c.size), c.expected) << c.value << " of " << c.size;
  }
}

TEST(FormTest, PairsInOrderDecoded) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Empty pairs from "&&" or a trailing "&" are dropped. A bare key gets "", and only the first
  // "=" splits. "+" and "%20" both become a space, while "%2B" stays a literal "+". Malformed
  // escapes are kept as written, and invalid UTF-8 is repaired as utf8_lossy does.
  const std::vector<std::pair<std::string, Pairs>> cases = {
      {"", {}},
      {"track_id=abc", {{"track_id", "abc"}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"flag", {{"flag", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"k=a+b%20c", {{"k", "a b c"}}},
      {"k=%2B+%2b", {{"k", "+ +"}}},
      {"%74rack_id=x", {{"track_id", "x"}}},
      {"k=%zz%4", {{"k", "%zz%4"}}},
      {"k=%ff", {{"k", "\xEF\xBF\xBD"}}},
      {"k=%C3%A9", {{"k", "\xC3\xA9"}}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(parse_form(query), expected) << query;
}

TEST(FormTest, Utf8LossyReplacesEachBrokenSequence) {
  EXPECT_EQ(utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  // A sequence cut short costs one replacement and the following "z" survives.
  EXPECT_EQ(utf8_lossy("a\xC3z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  // A surrogate's encoding is refused byte by byte, so its three bytes give three replacements.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x8E\xB5"), "\xF0\x9F\x8E\xB5");
}

TEST(PercentTest, DecodesOnceAndRefusesMalformed) {
  EXPECT_EQ(percent_decode("%2Fmusic%2Fa%20b.mp3"), "/music/a b.mp3");
  EXPECT_EQ(percent_decode("%252F"), "%2F");
  // Unlike parse_form, "+" stays as it is here, and malformed escapes or a NUL give nullopt
  // instead of literal text.
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
  EXPECT_EQ(percent_decode("%2"), std::nullopt);
  EXPECT_EQ(percent_decode("a%00.mp3"), std::nullopt);
  const std::string path = "/m\xC3\xBCsic/A & B (live)/100% #1?.flac";
  // Encoding then decoding restores any byte, including "%", "#", "?" and non-ASCII letters.
  EXPECT_EQ(percent_decode(percent_encode(path)), path);
  EXPECT_EQ(percent_encode("/a b"), "%2Fa%20b");
}

TEST(ContentTypeTest, AudioTypeOfALowerCasedExtension) {
  EXPECT_EQ(audio_content_type(ascii_lower("MP3")), "audio/mpeg");
  // Only the text after the last dot counts, lower-cased before the lookup.
  EXPECT_EQ(audio_content_type(lower_case_extension("/m/a.b.FLAC")), "audio/flac");
  EXPECT_EQ(audio_content_type("weba"), "audio/webm");
  EXPECT_EQ(audio_content_type("mp4"), std::nullopt);
}

}  // namespace
}  // namespace orvale::http
