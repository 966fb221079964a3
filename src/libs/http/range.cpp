/*
 * Parses a single-range `range` header against a file size into inclusive offsets, using a digit
 * parser that refuses overflow instead of wrapping.
 */
#include "libs/http/range.h"

#include <algorithm>

namespace orvale::http {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Refuses when value*10+digit would pass UINT64_MAX, so 18446744073709551615 parses and
    // 18446744073709551616 does not.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size) {
  for (char c : value) {
    // Any control or non-ASCII byte other than tab refuses the whole value.
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  constexpr std::string_view prefix = "bytes=";
  if (!value.starts_with(prefix)) return std::nullopt;
  std::string_view rest = value.substr(prefix.size());
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = rest.substr(0, dash), last = rest.substr(dash + 1);

  if (first.empty()) {
    auto suffix = parse_number(last);
    // With size 1000, "-200" gives 800..999 and "-5000" clamps to 0..999. A size of zero is
    // refused here because size - 1 would wrap.
    if (!suffix || *suffix == 0 || size == 0) return std::nullopt;
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  auto start = parse_number(first);
  if (!start || *start >= size) return std::nullopt;
  std::uint64_t end = size - 1;
  if (!last.empty()) {
    auto given = parse_number(last);
    if (!given || *given < *start) return std::nullopt;
    end = std::min(*given, size - 1);
  }
  return ByteRange{*start, end};
}

}  // namespace orvale::http
