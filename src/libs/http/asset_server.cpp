/*
 * Serves the asset origin. AssetScope decides which absolute paths may be read, by extension or by
 * per-path allowance. answer_asset checks a request against it twice: once on the decoded path and
 * once on the path actually opened. asset_handler binds a shared scope into a coroutine handler,
 * and asset_url builds URLs with the same percent-encoding the handler decodes.
 */
#include "libs/http/asset_server.h"

#include <algorithm>

#include "libs/http/content_types.h"
#include "libs/http/file_response.h"
#include "libs/http/form.h"

namespace orvale::http {

void AssetScope::allow(std::string path) {
  std::lock_guard lock(mutex_);
  allowed_.insert(std::move(path));
}

bool AssetScope::admits(const std::string& path) const {
  // Empty or relative paths are refused before any lookup, so only absolute paths reach the
  // extension list or the allowed set.
  if (path.empty() || path.front() != '/') return false;
  std::string_view ext = utils::path_extension(path);
  // Only the constructor sets extensions_, so this match takes no lock; the lock guards only the
  // run-time set.
  if (!ext.empty() && std::find(extensions_.begin(), extensions_.end(), ext) != extensions_.end()) return true;
  std::lock_guard lock(mutex_);
  return allowed_.count(path) > 0;
}

std::vector<std::string> default_asset_extensions() {
  // the library's audio files and their cover images
  std::vector<std::string> out(utils::SUPPORTED_EXTENSIONS.begin(), utils::SUPPORTED_EXTENSIONS.end());
  for (const auto& [extension, type] : IMAGE_CONTENT_TYPES) out.emplace_back(extension);
  return out;
}

std::string_view asset_content_type(std::string_view path) {
  // Audio types are tried first, then images. For example, "/a/Cover.JPG" lower-cases to "jpg" and
  // gives image/jpeg.
  const std::string ext = lower_case_extension(path);
  if (auto audio = audio_content_type(ext)) return *audio;
  for (const auto& [image_ext, type] : IMAGE_CONTENT_TYPES) {
    if (image_ext == ext) return type;
  }
  return "application/octet-stream";
}

namespace {

Response answer_asset(const AssetScope& scope, const Request& request) {
  if (request.method != beast_http::verb::get && request.method != beast_http::verb::head) {
    return Response::empty(beast_http::status::not_found);
  }
  // substr(1) drops the target's leading "/", so "/%2Fmusic%2Fa.mp3" decodes to "/music/a.mp3",
  // which admits then requires to be absolute.
  auto path = percent_decode(request.path.substr(1));
  if (!path || !scope.admits(*path)) return Response::empty(beast_http::status::not_found);
  auto opened = open_regular_file(*path);
  // Every open failure, including the 500 that open_regular_file reports for unreadable metadata,
  // is answered here with 404.
  if (!opened.file) return Response::empty(beast_http::status::not_found);
  // Through a link, the scope applies to the file actually opened too: a link named x.mp3 must not
  // serve whatever its target is.
  if (opened.file->path != *path && !scope.admits(opened.file->path)) {
    return Response::empty(beast_http::status::not_found);
  }
  // The type follows the opened path, so a link named x.mp3 whose target is an admitted .png is
  // sent as image/png.
  std::string_view content_type = asset_content_type(opened.file->path);
  return file_response(std::move(*opened.file), content_type, range_to_serve(request));
}

boost::asio::awaitable<Response> answer_asset_async(std::shared_ptr<const AssetScope> scope, const Request& request) {
  // The shared_ptr taken by value keeps the scope alive for the call; the work itself runs without
  // suspending.
  co_return answer_asset(*scope, request);
}

}  // namespace

Handler asset_handler(std::shared_ptr<const AssetScope> scope) {
  return [scope = std::move(scope)](const Request& request) { return answer_asset_async(scope, request); };
}

std::string asset_url(const std::string& base_url, std::string_view path) {
  return base_url + "/" + percent_encode(path);
}

}  // namespace orvale::http
