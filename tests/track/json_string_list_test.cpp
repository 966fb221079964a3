#include "libs/track/json_string_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "libs/ipc/json.h"

namespace orvale {
namespace {

using List = std::vector<std::string>;
using namespace std::string_literals;

// What the general JSON parser makes of a list column's text: the reference for every case.
std::optional<List> general(std::string_view text) {
  const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  List out;
  for (const auto& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<List> direct(std::string_view text) {
  List out{"left over"};
  if (!read_json_string_list_direct(text, out)) return std::nullopt;
  return out;
}

std::optional<List> read(std::string_view text) {
  List out{"left over"};
  if (!read_json_string_list(text, out)) return std::nullopt;
  return out;
}

std::string show(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

TEST(JsonStringList, ValidFormsAreReadDirectlyAsTheGeneralParserReadsThem) {
  struct Case {
    std::string text;
    List expected;
  };
  const std::vector<Case> cases = {
      {"[]", {}},
      {" \t\r\n[ \n ]\r\n\t ", {}},
      {R"([""])", {""}},
      {R"(["a"])", {"a"}},
      {R"(["Artist 1","Featured Guest 2"])", {"Artist 1", "Featured Guest 2"}},
      {" [ \"a\" ,\n\t\"b\" , \"c\" ] ", {"a", "b", "c"}},
      {R"(["\"\\\/\b\f\n\r\t"])", {"\"\\/\b\f\n\r\t"}},
      {R"(["a\"b","c\\"])", {"a\"b", "c\\"}},
      {R"(["\u0041\u00e9\u00E9\u20ac\uFFFF"])", {"A\u00e9\u00e9\u20ac\xEF\xBF\xBF"}},
      {R"(["\u0000"])", {"\0"s}},
      {R"(["x\u001fy"])", {"x\x1fy"}},
      {R"(["\ud834\udd1e","\uD834\uDD1E","\uDBFF\uDFFF","\uD800\uDC00"])",
       {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80"}},
      {"[\"Zo\xC3\xAB\",\"\xE6\x97\xA5\xE6\x9C\xAC\",\"\xF0\x9D\x84\x9E\"]",
       {"Zo\u00eb", "\u65e5\u672c", "\xF0\x9D\x84\x9E"}},
      // the edges of each UTF-8 length and of the ranges with a narrowed second byte
      {"[\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\"]",
       {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"}},
      {"[\"\xF0\x90\x80\x80\xF3\xBF\xBF\xBF\xF4\x8F\xBF\xBF\"]", {"\xF0\x90\x80\x80\xF3\xBF\xBF\xBF\xF4\x8F\xBF\xBF"}},
      {"[\"\x7F /\"]", {"\x7F /"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.text));
    EXPECT_EQ(direct(c.text), c.expected);
    EXPECT_EQ(read(c.text), c.expected);
    EXPECT_EQ(general(c.text), c.expected);
  }
}

TEST(JsonStringList, MalformedFormsFailAsWithTheGeneralParser) {
  const std::vector<std::string> cases = {
      // not an array of strings
      "",
      " ",
      "null",
      "\"a\"",
      "{}",
      R"({"a":"b"})",
      "[1]",
      R"(["a",null])",
      R"([["a"]])",
      "[true]",
      "['a']",
      // structure
      "[",
      "]",
      "[,]",
      R"(["a",])",
      R"([,"a"])",
      R"(["a" "b"])",
      R"(["a")",
      R"(["a)",
      R"(["a"]])",
      "[][]",
      R"(["a"] x)",
      "[\"a\"]\"",
      "\f[]",
      "[\v]",
      "[\xC2\xA0]",
      // raw control characters inside a string
      "[\"a\x01\"]",
      "[\"\n\"]",
      "[\"\t\"]",
      "[\"\x1F\"]",
      "[\"\r\"]",
      // escapes
      R"(["\x"])",
      R"(["\'"])",
      R"(["\U0041"])",
      R"(["\u12"])",
      R"(["\u12G4"])",
      R"(["\u"])",
      "[\"\\",
      "[\"\\u00",
      // surrogates
      R"(["\uD834"])",
      R"(["\uD834x"])",
      R"(["\uD834\u0041"])",
      R"(["\uDD1E"])",
      R"(["\uD834\uD834"])",
      R"(["\uD834\"])",
      R"(["\uD834\uDD"])",
      // UTF-8
      "[\"\x80\"]",
      "[\"\xBF\"]",
      "[\"\xC0\x80\"]",
      "[\"\xC1\xBF\"]",
      "[\"\xE0\x80\x80\"]",
      "[\"\xE0\x9F\xBF\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xED\xBF\xBF\"]",
      "[\"\xF0\x80\x80\x80\"]",
      "[\"\xF0\x8F\xBF\xBF\"]",
      "[\"\xF4\x90\x80\x80\"]",
      "[\"\xF5\x80\x80\x80\"]",
      "[\"\xFF\"]",
      "[\"\xFE\"]",
      "[\"\xE2\x82\"]",
      "[\"\xC3\"]",
      "[\"\xF0\x9D\x84\"]",
      "[\"\xC3\x28\"]",
      "[\"\xE2\x28\xA1\"]",
      "[\"\xC3",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(show(text));
    EXPECT_EQ(direct(text), std::nullopt);
    EXPECT_EQ(read(text), std::nullopt);
    EXPECT_EQ(general(text), std::nullopt);
  }
}

TEST(JsonStringList, UnusualFormsAreLeftToTheGeneralParser) {
  // Taken by the general parser but not by the direct one: a leading byte order mark, and a NUL
  // byte after the value, which the general parser reads as the end of the text.
  const std::vector<std::pair<std::string, List>> cases = {
      {"\xEF\xBB\xBF[\"a\"]", {"a"}},
      {"[\"a\"]\0junk"s, {"a"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(show(text));
    EXPECT_EQ(direct(text), std::nullopt);
    EXPECT_EQ(general(text), expected);
    EXPECT_EQ(read(text), expected);
  }
}

TEST(JsonStringList, MutatedTextsReadExactlyAsTheGeneralParserReadsThem) {
  // Random edits of valid texts, with the bytes that matter to the grammar: whatever the result,
  // the reader agrees with the general parser, and what the direct parser takes it reads the same.
  const std::vector<std::string> seeds = {
      R"(["Artist","Guest"])",
      R"([ "a\"b" , "\u00e9\ud834\udd1e" ])",
      "[\"Zo\xC3\xAB\xE6\x97\xA5\xF0\x9D\x84\x9E\"]",
      "[]",
      R"(["\\\/\b\f\n\r\t"])",
  };
  const std::string alphabet = "\"\\u[], :abdDF09\t\n\x01\x1F\x7F\x80\xBF\xC2\xC3\xE0\xED\xEF\xF0\xF4\xF5\xFF"s + '\0';
  std::mt19937 random(2024);
  int taken_directly = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      const char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, byte);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = byte;
          break;
      }
    }
    const auto expected = general(text);
    const auto fast = direct(text);
    if (fast) {
      ++taken_directly;
      ASSERT_EQ(fast, expected) << show(text);
    }
    ASSERT_EQ(read(text), expected) << show(text);
  }
  EXPECT_GT(taken_directly, 1000);  // the edits leave many texts valid
}

}  // namespace
}  // namespace orvale
