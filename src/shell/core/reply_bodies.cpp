#include "shell/core/reply_bodies.h"

#include <libdeflate.h>

#include <new>
#include <random>

#include "shell/core/dispatcher.h"

namespace orvale::shell {
namespace {

// 128 random bits: the path cannot be guessed by anything that did not make the call.
std::string random_token() {
  static thread_local std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    auto word = static_cast<std::uint32_t>(device());
    for (int j = 0; j < 8; ++j, word >>= 4) token += kHex[word & 15];
  }
  return token;
}

}  // namespace

std::string ReplyBodies::answer(std::string_view label, ipc::Reply reply, Clock::time_point now) {
  if (!reply.ok) return error_envelope(reply.body);
  if (reply.text().size() < kThreshold) return ok_envelope(reply.text());
  std::string path = std::string(kPathPrefix) + random_token();
  std::string envelope = "{\"ok\":true,\"body\":\"" + base_ + path + "\"}";
  std::lock_guard lock(mutex_);
  expire(now);
  kept_[std::move(path)] = Kept{std::string(label), reply.take_shared(), now + kKeepFor};
  return envelope;
}

std::shared_ptr<const std::string> ReplyBodies::take(std::string_view label, std::string_view path,
                                                     Clock::time_point now) {
  return take_if(label, path, now);
}

std::shared_ptr<const std::string> ReplyBodies::take(std::string_view path, Clock::time_point now) {
  return take_if(std::nullopt, path, now);
}

std::shared_ptr<const std::string> ReplyBodies::take_if(std::optional<std::string_view> label, std::string_view path,
                                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  expire(now);
  auto it = kept_.find(path);
  if (it == kept_.end() || (label && it->second.label != *label)) return nullptr;
  auto value = std::move(it->second.value);
  kept_.erase(it);
  return value;
}

void ReplyBodies::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.label == label; });
}

std::size_t ReplyBodies::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::shared_ptr<const std::string> ReplyBodies::gzipped(const std::shared_ptr<const std::string>& text) {
  {
    std::lock_guard lock(mutex_);
    if (zipped_from_.lock() == text) return zipped_;
  }
  // Level 2: libdeflate's level 1 was measured slower on a library's JSON, for hardly smaller output.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(2),
                                                                                      libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), text->size()), '\0');
  out.resize(libdeflate_gzip_compress(compressor.get(), text->data(), text->size(), out.data(), out.size()));
  auto zipped = std::make_shared<const std::string>(std::move(out));
  std::lock_guard lock(mutex_);
  zipped_from_ = text;
  zipped_ = zipped;
  return zipped;
}

void ReplyBodies::expire(Clock::time_point now) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
}

http::Response serve_reply_body(ReplyBodies& bodies, std::string_view page_origin, const http::Request& request,
                                ReplyBodies::Clock::time_point now) {
  namespace bh = http::beast_http;
  auto origins = request.headers ? request.headers->count(bh::field::origin) : 0;
  if (origins != 1 || request.header(bh::field::origin) != page_origin) {
    return http::Response::empty(bh::status::forbidden);
  }
  if (request.method != bh::verb::get) {
    auto refused = http::Response::empty(bh::status::method_not_allowed);
    refused.headers.set(bh::field::allow, "GET");
    return refused;
  }
  auto value = bodies.take(request.path, now);
  if (!value) return http::Response::empty(bh::status::not_found);
  http::Response response;
  const boost::beast::string_view origin(page_origin.data(), page_origin.size());
  response.headers.set(bh::field::content_type, "application/gzip");
  response.headers.set(bh::field::cache_control, "no-store");
  response.headers.set(bh::field::access_control_allow_origin, origin);
  response.shared_body = bodies.gzipped(value);
  return response;
}

namespace {

boost::asio::awaitable<http::Response> answer_with_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin,
                                                          http::Handler next, const http::Request& request) {
  if (request.path.starts_with(ReplyBodies::kPathPrefix)) co_return serve_reply_body(*bodies, page_origin, request);
  co_return co_await next(request);
}

}  // namespace

http::Handler with_reply_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin, http::Handler next) {
  return [bodies = std::move(bodies), page_origin = std::move(page_origin), next = std::move(next)](
             const http::Request& request) { return answer_with_bodies(bodies, page_origin, next, request); };
}

}  // namespace orvale::shell
