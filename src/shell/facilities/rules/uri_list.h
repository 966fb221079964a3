// Local paths out of a text/uri-list: what a drop on the window carries, and a notification's file: icon.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvale::shell::rules {

// The paths of a text/uri-list (RFC 2483): "#" lines and blank lines skipped, "file:" URIs only,
// percent-decoded; other schemes and URIs with a remote host are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace orvale::shell::rules
