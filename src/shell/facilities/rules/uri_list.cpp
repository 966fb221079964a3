/*
 * Pulls local file paths out of a text/uri-list, one line at a time.
 */
#include "shell/facilities/rules/uri_list.h"

#include "libs/utils/text.h"

namespace orvale::shell::rules {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Lines end at "\n", and trailing carriage returns and spaces are trimmed, so CRLF lists work
  // too.
  while (start < uri_list.size()) {
    auto end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string_view line = uri_list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view scheme = "file://";
    if (line.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = line.substr(scheme.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path = utils::percent_decode_lenient(rest.substr(slash));
    // A path that decodes to contain a NUL byte is dropped.
    if (path.find('\0') != std::string::npos) continue;
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace orvale::shell::rules
