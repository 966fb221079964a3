// A path as a message shows it to a person: on one line, read in the order it is written, bounded in width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvale::utils {

// `path` (any bytes) as text to show in a message. Ill-formed UTF-8 becomes U+FFFD (utf8_lossy). Control
// characters are escaped: "\n", "\t", "\r", and every other C0 character, DEL and the C1 characters as
// "\xNN" (the code point in two hex digits); so are the characters that reorder the text around them or
// break its line (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069, U+2028, U+2029), as "\u{202E}".
// A "\" of the name is kept as it is. A grapheme cluster shows at most its first 16 code points as they
// are; the rest are escaped as "\u{0301}" (a letter under thousands of accents).
//
// A text wider than `columns` (a cluster with an East Asian wide character, an emoji shown as a picture or a
// flag counts two, an escape its length) is cut in its
// middle, "…" marking the cut: the start of the path and its last component (the file name) are kept when
// the name fits with "…" before it; else the folders become "…/" and the file name itself is cut in its
// middle, keeping more of its end (the extension). A cut never falls inside a UTF-8 sequence, a grapheme
// cluster (a letter and its accents, an emoji sequence) or an escape. The result is never wider than
// `columns` (at least 1).
std::string shown_path(std::string_view path, std::size_t columns);

}  // namespace orvale::utils
