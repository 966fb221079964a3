// Serving a regular file with byte ranges, shared by the stream server and the asset origin.
#pragma once

#include <boost/beast/http/status.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/http/message.h"
#include "libs/http/range.h"

namespace orvale::http {

// The largest piece in which a body is read from a file when it cannot go to the socket directly.
inline constexpr std::size_t FILE_CHUNK_SIZE = 4096;

struct OpenedFile {
  FileHandle handle;
  std::uint64_t size = 0;
  // The path of the file actually opened: the requested path when its last component is not a
  // symbolic link, else the link's resolved target. Rules on file names apply to this one.
  std::string path;
};

// Opening a file for serving: the file, or the status that answers the request.
struct OpenOutcome {
  std::optional<OpenedFile> file;
  beast_http::status failure = beast_http::status::not_found;
};

// Opens `path` read-only without blocking on pipes or devices, following symbolic links. Only a regular
// file is served: one that cannot be opened or is anything else gives 404; metadata that cannot be
// read gives 500. Through a link, the target's path is read back from the opened descriptor, so the
// caller checks the very file it will send (a link swapped between a check and the open cannot
// slip through); a target whose path cannot be read back gives 404.
OpenOutcome open_regular_file(const std::string& path);

// The `range` header a file response honours: none when the request has an `if-range`. These origins
// send no validator (no `etag`, no `last-modified`), so no `if-range` can match, and then the range is
// ignored and the whole file sent (RFC 9110, 13.1.5).
std::optional<std::string_view> range_to_serve(const Request& request);

// `status` with `content-type`, `content-length`, `accept-ranges: bytes` and, with a range,
// `content-range: bytes START-END/SIZE`, in this order; the body is the range (or the whole file).
Response build_file_response(beast_http::status status, std::string_view content_type, std::uint64_t size,
                             FileHandle file, std::optional<ByteRange> range);

// 200 with the whole file when `range_header` is absent, 206 with the one range it names, or 416 with
// `content-range: bytes */SIZE` and an empty body when the range is refused.
Response file_response(OpenedFile file, std::string_view content_type, std::optional<std::string_view> range_header);

}  // namespace orvale::http
