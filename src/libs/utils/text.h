// Text codecs, paths as text, and the comparison of stored paths with walked ones.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::utils {

// The length of the well-formed UTF-8 sequence of two to four bytes at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF; an ASCII byte is not one), or 0 when there is none;
// then `bad` is the length of its maximal ill-formed prefix (at least 1), what one U+FFFD replaces.
// Inline: the library's JSON reader and writer call it for every non-ASCII character.
inline std::size_t utf8_multibyte_length(const unsigned char* p, const unsigned char* end, std::size_t& bad) {
  const unsigned char lead = *p;
  bad = 1;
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
  for (std::size_t k = 1; k < length; ++k) {
    if (p + k >= end || p[k] < (k == 1 ? low : 0x80) || p[k] > (k == 1 ? high : 0xBF)) {
      bad = k;
      return 0;
    }
  }
  return length;
}

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` with A-Z turned into a-z; every other byte as it is.
std::string ascii_lower(std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int hex_digit_value(char c);

// Decodes "%XX" escapes once; a "%" not followed by two hex digits is kept as written.
std::string percent_decode_lenient(std::string_view text);

// A path as UTF-8 text (track paths, display texts). A name that is not UTF-8 shows U+FFFD.
std::string path_to_text(const std::filesystem::path& path);
inline std::string path_to_text(std::string_view path) { return utf8_lossy(path); }

// The components a path comparison looks at: "/" for an absolute path first, then every name.
// Runs of separators and "." components are dropped; ".." is kept as a name. Only "/" separates.
std::vector<std::string_view> path_components(std::string_view path);

// Whether two paths name the same place component by component, without consulting the file
// system: "/a//b/./c" equals "/a/b/c", "a/b" does not equal "/a/b", names match byte for byte.
bool same_path(std::string_view a, std::string_view b);

// A text that is equal for exactly the paths that `same_path` calls equal: the components joined
// by "/" ("/a/b/c", "a/b", "" for a path with no component). Use it as a set or map key.
std::string path_key(std::string_view path);

}  // namespace orvale::utils
