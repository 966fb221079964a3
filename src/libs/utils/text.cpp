/*
 * Checks and repairs UTF-8 by walking it one sequence at a time through utf8_multibyte_length, and
 * offers small byte-level helpers for ASCII case, hex digits and lenient percent decoding. Paths
 * are split into components once, dropping empty and "." names, and both comparison and keys are
 * built on that one split, so the two agree.
 */
#include "libs/utils/text.h"

#include <cstdint>

namespace orvale::utils {
namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 with `bad` set to the length of the
// maximal ill-formed prefix to replace (at least 1), following the Unicode "maximal subpart" rule.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  bad = 1;
  // ASCII bytes are taken here, because utf8_multibyte_length rejects them.
  if (*p < 0x80) return 1;
  return utf8_multibyte_length(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size(), bad);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    const std::size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // The whole maximal ill-formed prefix is skipped at once: E2 82 followed by "A" gives one
      // U+FFFD for the two bytes, then "A".
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": a trailing "%4" is kept as written, while "%41" becomes
    // "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Any byte can come out, NUL and bytes that are not UTF-8 included.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  // The root marker goes first, so "/a" and "a" give different components.
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(i, end - i);
    // Doubled and trailing slashes leave empty names, which are dropped along with ".": "/a//./b/"
    // gives "/", "a", "b".
    if (!name.empty() && name != ".") out.push_back(name);
    // When the last name runs to the end, i becomes size + 1, which ends the loop.
    i = end + 1;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

std::string path_key(std::string_view path) {
  std::string out;
  for (std::string_view c : path_components(path)) {
    // Only the root component ends in "/"; names never contain it.
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(c);
  }
  return out;
}

}  // namespace orvale::utils
