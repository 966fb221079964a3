// The file a save dialog stands for when the name chosen in it has no extension.
#pragma once

#include <string>
#include <string_view>

namespace orvale::shell::rules {

// `path` with `extension` (without its dot) added when the file name chosen has none: the dialog's
// filter already says what kind of file is saved ("summer mix" -> "summer mix.m3u", "mix." ->
// "mix.m3u"). A name with an extension, whichever it is, is kept as chosen; so is a name whose only dot
// is its first character taken as a hidden file's name (".mix" -> ".mix.m3u"). Bytes, not UTF-8, are
// looked at: a file name need not be valid text.
std::string with_extension_if_none(std::string_view path, std::string_view extension);

}  // namespace orvale::shell::rules
