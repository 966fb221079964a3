/*
 * URL text codecs. percent_decode is strict and used for paths, and percent_encode is its
 * counterpart for asset URLs. parse_form splits a query string and runs each side through the
 * lenient form_decode.
 */
#include "libs/http/form.h"

#include <algorithm>

namespace orvale::http {
namespace {

// Form decoding: "+" is a blank; a "%" not followed by two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string blanks(text);
  std::replace(blanks.begin(), blanks.end(), '+', ' ');  // before decoding, so "%2B" stays a "+"
  // Lenient decoding can produce any bytes, so utf8_lossy makes the result valid UTF-8.
  return utf8_lossy(utils::percent_decode_lenient(blanks));
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters, so a trailing "%" or "%4" fails; i + 2 >= size means
    // index i + 2 would be past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    int h = utils::hex_digit_value(text[i + 1]), l = utils::hex_digit_value(text[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    char c = static_cast<char>(h * 16 + l);
    // Refusing "%00" keeps NUL bytes out of decoded paths, which the system calls taking them
    // would cut short.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each byte that is not kept becomes two upper-case hex digits, high nibble first. For
      // example, a blank gives "%20" and "/" gives "%2F"; bytes of multi-byte UTF-8 are encoded
      // one by one.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // "a=1&&b=2" yields two pairs, and a piece without "=" yields an empty value.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(form_decode(piece), std::string{});
    } else {
      pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

}  // namespace orvale::http
