/*
 * Parses a JSON array of strings into a vector in two tiers. DirectReader walks the bytes once
 * with the cursor pair p_ and end_. It copies runs of plain ASCII in bulk, decodes escapes to
 * UTF-8 and checks raw multibyte sequences. It fails on anything outside that form.
 * read_json_string_list tries it first, and only on failure hands the same text to the general
 * Json parser, which rewrites out from scratch.
 */
#include "libs/track/json_string_list.h"

#include <array>
#include <cstdint>

#include "libs/ipc/json.h"
#include "libs/utils/text.h"

namespace orvale {
namespace {

// Bytes copied as they are inside a string: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
  // Value-initialised to all false, so control bytes and every byte from 0x80 up stop a plain run
  // and go to string_body's slower checks.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

class DirectReader {
 public:
  explicit DirectReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  // Accepts [ ] or strings separated by commas; a comma must be followed by a quote, so a trailing
  // comma as in ["a",] fails.
  bool array(std::vector<std::string>& out) {
    out.clear();
    skip_whitespace();
    if (!take('[')) return false;
    skip_whitespace();
    if (!take(']')) {
      for (;;) {
        if (!take('"') || !string_body(out.emplace_back())) return false;
        skip_whitespace();
        if (take(']')) break;
        if (!take(',')) return false;
        skip_whitespace();
      }
    }
    skip_whitespace();
    // Only whitespace may follow the closing bracket, so ["a"] x is rejected.
    return p_ == end_;
  }

 private:
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(unsigned char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // After the opening quote, up to and including the closing one.
  bool string_body(std::string& out) {
    for (;;) {
      const unsigned char* run = p_;
      while (p_ != end_ && PLAIN[*p_]) ++p_;
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      // Input ended inside a string, so there is no closing quote.
      if (p_ == end_) return false;
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;  // control characters must be escaped
      } else if (!utf8_sequence(out)) {
        return false;
      }
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes, copied as it is.
  bool utf8_sequence(std::string& out) {
    std::size_t bad;
    const std::size_t length = utils::utf8_multibyte_length(p_, end_, bad);
    if (length == 0) return false;
    out.append(reinterpret_cast<const char*>(p_), length);
    p_ += length;
    return true;
  }

  bool escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const unsigned char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate without its high one
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t second;
      if (!take('\\') || !take('u') || !hex4(second)) return false;
      if (second < 0xDC00 || second > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  bool hex4(std::uint32_t& code) {
    // Fails before reading when fewer than four bytes remain, so the loop never passes end_.
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = utils::hex_digit_value(static_cast<char>(*p_++));
      if (digit < 0) return false;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Codes here are at most 0x10FFFF, so four bytes suffice; for example, 0xE9 becomes 0xC3 0xA9.
  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

bool read_with_general_parser(std::string_view text, std::vector<std::string>& out) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return false;
  out.clear();
  out.reserve(parsed.size());
  for (const auto& item : parsed) {
    // One non-string element rejects the whole list.
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

bool read_json_string_list_direct(std::string_view text, std::vector<std::string>& out) {
  return DirectReader(text).array(out);
}

bool read_json_string_list(std::string_view text, std::vector<std::string>& out) {
  // The general parser runs only when the direct one returns false, so common input is parsed
  // once.
  return read_json_string_list_direct(text, out) || read_with_general_parser(text, out);
}

}  // namespace orvale
