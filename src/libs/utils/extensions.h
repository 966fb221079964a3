// The extension of a path, the extension test and the library's extension lists. Every test against
// a list is exact and case-sensitive: SONG.MP3 never passes. The readers that pick a file type or a
// content type by extension take SONG.MP3 as mp3: they use lower_case_extension.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace orvale::utils {

inline constexpr std::array<std::string_view, 9> SUPPORTED_EXTENSIONS = {"mp3", "aac",  "m4a",  "3gp", "wav",
                                                                         "ogg", "opus", "flac", "weba"};
inline constexpr std::array<std::string_view, 1> PLAYLIST_EXTENSIONS = {"m3u"};

// The extension of a path: the part of its last component after the last dot. A name whose only dot
// is its first character (".mp3") has none, a name ending in a dot has the empty one, and so has a
// name that is not valid UTF-8. Trailing "/" and "." components are not names ("a/b.mp3/." ends in b.mp3).
// Every part of the program that looks at an extension takes it from here.
std::string_view path_extension(std::string_view path);

// The path's extension with A-Z lower-cased: what the tag reader and the loopback origins match
// against their lower-case tables.
std::string lower_case_extension(std::string_view path);

// True when `extensions` holds an entry equal, byte for byte, to the path's extension.
bool has_supported_extension(std::string_view path, std::span<const std::string_view> extensions);

}  // namespace orvale::utils
