// The interface files compiled into the program, Brotli-compressed, and how the page origin answers a path.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "libs/error/app_error.h"

namespace orvale::shell {

struct EmbeddedFile {
  const char* path;  // begins with "/"
  const unsigned char* data;
  std::size_t size;
};

// The table generated at build time from ui/dist (or the placeholder page while there is none).
std::span<const EmbeddedFile> embedded_files();

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path);
Result<std::string> decompress(const EmbeddedFile& file);
// Content type by extension; module scripts are text/javascript.
std::string content_type_for(std::string_view path);

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::map<std::string, std::string> headers;
};

// Answers a request path of the page origin: "/" is the page; a path under /assets/ that is not in the
// table is 404; any other unknown path falls back to the page (the interface routes by fragment).
// HTML answers carry `policy` as their Content-Security-Policy.
PageResponse serve_page_path(std::span<const EmbeddedFile> table, std::string_view path, const std::string& policy);

}  // namespace orvale::shell
