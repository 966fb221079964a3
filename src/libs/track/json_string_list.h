// Reading the text of a list column (`artists`, `genres`): a JSON array of strings.
//
// Every row of a track query holds two of these, so they are read by a direct parser for exactly
// this form; only text it does not take (malformed, or legal but unusual for the general parser,
// such as a leading byte order mark) goes to the general JSON parser, which then decides. The result
// is therefore always the general parser's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The list held by `text`; false when `text` is not a JSON array of strings (`out` then holds
// nothing useful).
bool read_json_string_list(std::string_view text, std::vector<std::string>& out);

// The direct parser alone: RFC 8259 JSON text that is an array of strings, with whitespace, every
// escape (\uXXXX with surrogate pairs), strict UTF-8 and no raw control character in strings. False
// on anything else, which read_json_string_list hands to the general parser.
bool read_json_string_list_direct(std::string_view text, std::vector<std::string>& out);

// The length of the well-formed UTF-8 sequence of two to four bytes at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when there is none. Shared with the library's JSON
// writer, which must take exactly what this parser takes.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return length;
}

}  // namespace orvale
