// The file a save dialog stands for: a name the next scan can import.
#pragma once

#include <string>
#include <string_view>

namespace orvale::shell::rules {

// `path` whose file name ends in "." + `extension` (given in lower case), the only files the scan
// imports: the dialog's filter already says what kind of file is saved, and a dot inside a name is
// part of the name ("summer mix" -> "summer mix.m3u", "Best of Vol. 2" -> "Best of Vol. 2.m3u",
// "mix." -> "mix..m3u"). An ending in another case is the extension meant and is written in lower case
// ("mix.M3U" -> "mix.m3u"); a name that is only that ending is a hidden file's name, with none
// (".m3u" -> ".m3u.m3u"). Bytes, not UTF-8, are looked at: a file name need not be valid text.
std::string with_extension(std::string_view path, std::string_view extension);

}  // namespace orvale::shell::rules
