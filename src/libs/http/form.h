// Text codecs of URLs: percent-decoding, form-encoded query strings, lossy UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/utils/text.h"

namespace orvale::http {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid subpart).
using utils::utf8_lossy;

// Decodes "%XX" escapes once. Malformed escapes give nothing, and so does an escape of a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// Percent-encodes everything except A-Z a-z 0-9 and -_.!~*'() (what encodeURIComponent keeps).
std::string percent_encode(std::string_view text);

// A form-encoded query string as ordered (key, value) pairs: split at "&", empty pieces skipped, each
// piece split at its first "=", "+" read as a blank, percent escapes decoded (malformed ones kept as
// they are), invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

}  // namespace orvale::http
