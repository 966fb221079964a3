// Reading .m3u playlist files: one entry per line, UTF-8, "#" lines and web addresses skipped,
// every other line a path relative to the file's folder unless absolute.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::library {

// The next entry path of an open playlist file, joined onto `folder`; none at the end of the file
// (or at a read error, which ends the file the same way). Skips blank, comment, non-UTF-8 and URL lines.
std::optional<std::string> next_playlist_entry_path(std::istream& reader, std::string_view folder);

// Every entry path of the playlist file at `path`, in order; none when the file cannot be opened or
// is a FIFO or a device.
// A UTF-8 byte-order mark at the start of the file is skipped.
std::optional<std::vector<std::string>> read_playlist_entries(const std::string& path);

// True when `text` parses as an absolute URL whose host is present (a domain or an IP address):
// "http://example.com/a.mp3", "file://server/a.mp3"; not "file:///a.mp3", "file://localhost/a",
// "C:\a.mp3" or "/music/a.mp3".
bool is_url_with_host(std::string_view text);

// `text` with Unicode white space removed at the start or at the end.
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// The folder of a file path: the path without its last component ("" for a bare file name).
std::string parent_folder(std::string_view path);
// `entry` joined onto `folder`: an absolute entry replaces the folder.
std::string join_path(std::string_view folder, std::string_view entry);

// The playlist's name for a playlist file: its file name without the last extension, or
// "unknown playlist" when that is not UTF-8 text.
std::string playlist_name_for(std::string_view path);

}  // namespace orvale::library
