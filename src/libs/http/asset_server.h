// The asset origin: local files the page reads by path (audio files and cover images), on a
// loopback HTTP origin guarded like the stream server. The URL of a file is
// base_url + "/" + percent_encode(path) (what encodeURIComponent gives in the page).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libs/http/router.h"

namespace orvale::http {

// Which files the asset origin serves: regular files whose extension is in `extensions` (compared
// exactly), plus the paths admitted one by one at run time. Thread-safe.
class AssetScope {
 public:
  explicit AssetScope(std::vector<std::string> extensions) : extensions_(std::move(extensions)) {}
  // Admits one absolute path (for example a file opened through the desktop), whatever its extension.
  void allow(std::string path);
  // The scope check itself, on the decoded path; the file's kind is checked when it is opened.
  bool admits(const std::string& path) const;

 private:
  std::vector<std::string> extensions_;
  mutable std::mutex mutex_;
  std::set<std::string> allowed_;
};

// The supported audio extensions followed by the cover-image extensions, as the asset scope uses them.
std::vector<std::string> default_asset_extensions();

// The content type of a served file: audio by STREAM_CONTENT_TYPES, pictures by IMAGE_CONTENT_TYPES
// (extension compared lower-cased), else "application/octet-stream".
std::string_view asset_content_type(std::string_view path);

// The handler of the asset origin. GET and HEAD of "/" + percent-encoded absolute path, decoded once;
// a path outside the scope, a malformed escape, another method, anything that is not a regular file,
// or a symbolic link whose target is outside the scope gives 404 with an empty body. The content type
// follows the file actually opened. Served files follow the range rules of file_response.
Handler asset_handler(std::shared_ptr<const AssetScope> scope);

// The URL of `path` on the asset origin at `base_url` ("http://127.0.0.1:PORT/TOKEN").
std::string asset_url(const std::string& base_url, std::string_view path);

}  // namespace orvale::http
