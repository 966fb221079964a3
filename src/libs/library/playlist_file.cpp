#include "libs/library/playlist_file.h"

#include <sys/stat.h>

#include <fstream>

#include "libs/utils/text.h"

namespace orvale::library {
namespace {

// Decodes the code point starting at `i` (the text is valid UTF-8); sets `length`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return length = 1, c;
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0xFF >> (n + 1));
  for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  length = std::size_t(n);
  return cp;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The host of an authority ("user@host:port"), without user info and port.
std::string_view authority_host(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string_view trim_unicode_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    if (!is_unicode_white_space(decode_at(text, i, length))) break;
    i += length;
  }
  return text.substr(i);
}

std::string_view trim_unicode_end(std::string_view text) {
  while (!text.empty()) {
    // Step back to the first byte of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 1;
    if (!is_unicode_white_space(decode_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool is_url_with_host(std::string_view text) {
  // Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
  if (text.empty() || !is_ascii_alpha(text.front())) return false;
  std::size_t colon = 1;
  while (colon < text.size() && (is_ascii_alpha(text[colon]) || (text[colon] >= '0' && text[colon] <= '9') ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return false;
  const std::string scheme = utils::ascii_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const bool special =
      scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (scheme == "file") {
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return false;
    rest.remove_prefix(2);
    std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
    return !host.empty() && utils::ascii_lower(host) != "localhost";
  }
  if (special) {
    // Special URLs always have a host; any run of slashes before it is ignored. An empty host does
    // not parse at all, so such a line is a path.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    return !authority_host(rest.substr(0, rest.find_first_of("/\\?#"))).empty();
  }
  if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return false;
  rest.remove_prefix(2);
  return !authority_host(rest.substr(0, rest.find_first_of("/?#"))).empty();
}

std::string parent_folder(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string join_path(std::string_view folder, std::string_view entry) {
  if (!entry.empty() && entry.front() == '/') return std::string(entry);
  if (folder.empty()) return std::string(entry);
  std::string out;
  out.reserve(folder.size() + 1 + entry.size());
  out += folder;
  if (out.back() != '/') out += '/';
  out += entry;
  return out;
}

namespace {

// The entry path of one line (without its line feed), or none when the line is skipped.
std::optional<std::string> entry_path_of_line(std::string_view line, std::string_view folder) {
  // A NUL is valid UTF-8 but can be in no path: the system would read the name only up to it, so
  // "a.mp3\0junk" would name a.mp3 and each line of a UTF-16 playlist the playlist's own folder.
  if (!utils::is_valid_utf8(line) || line.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view text = trim_unicode_start(line);
  if (text.empty() || text.front() == '#') return std::nullopt;
  text = trim_unicode_end(text);
  if (is_url_with_host(text)) return std::nullopt;
  return join_path(folder, text);
}

// Reads entries with one line buffer for the whole file.
std::optional<std::string> next_entry_path(std::istream& reader, std::string_view folder, std::string& line) {
  while (std::getline(reader, line))
    if (auto entry = entry_path_of_line(line, folder)) return entry;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> next_playlist_entry_path(std::istream& reader, std::string_view folder) {
  std::string line;
  return next_entry_path(reader, folder, line);
}

std::optional<std::vector<std::string>> read_playlist_entries(const std::string& path) {
  // A FIFO or device named like a playlist would block the scan, and with it the database. (A
  // directory opens and reads as an empty file.)
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Written by some editors; the mark is not part of the first line.
  char bom[3];
  if (!file.read(bom, 3) || bom[0] != '\xEF' || bom[1] != '\xBB' || bom[2] != '\xBF') {
    file.clear();
    file.seekg(0);
  }
  const std::string folder = parent_folder(path);
  std::vector<std::string> entries;
  std::string line;
  while (auto entry = next_entry_path(file, folder, line)) entries.push_back(std::move(*entry));
  return entries;
}

std::string playlist_name_for(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  if (!utils::is_valid_utf8(name)) return "unknown playlist";
  return std::string(name);
}

}  // namespace orvale::library
