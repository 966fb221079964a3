// The single byte range a client may ask for in a `range` header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvale::http {

// Inclusive offsets into a file: start <= end < size.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - start + 1; }
  bool operator==(const ByteRange&) const = default;
};

// Reads a `range` header value against a file of `size` bytes. Nothing means the range is refused
// (answered 416). Accepted: "bytes=" (exactly, lower case) then one "FIRST-[LAST]" or "-SUFFIX",
// numbers being an optional "+" and decimal digits; a LAST past the file is clamped to the last byte;
// a suffix range names the last SUFFIX bytes. Several ranges, a FIRST past the file, LAST < FIRST, a
// zero suffix and any range of an empty file are refused.
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size);

}  // namespace orvale::http
