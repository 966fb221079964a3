// Reading the text of a list column (`artists`, `genres`): a JSON array of strings.
//
// Every row of a track query holds two of these, so they are read by a direct parser for exactly
// this form; only text it does not take (malformed, or legal but unusual for the general parser,
// such as a leading byte order mark) goes to the general JSON parser, which then decides. The result
// is therefore always the general parser's.
#pragma once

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

}  // namespace orvale
