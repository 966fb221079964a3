#include "shell/core/reply_bodies.h"

#include <libdeflate.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <new>
#include <random>
#include <vector>

#include "libs/log/log.h"
#include "shell/core/dispatcher.h"

namespace orvale::shell {
namespace {

constexpr std::string_view kLogTarget = "orvale::shell::reply_bodies";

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

// A file being prepared on the bodies' thread, and the fetches waiting for it.
struct ReplyBodies::Preparing {
  std::mutex mutex;
  bool done = false;
  File file;
  std::vector<std::function<void(File)>> waiting;
};

ReplyBodies::ReplyBodies(std::string base, Prepare prepare)
    : base_(std::move(base)), prepare_(std::move(prepare)), worker_(std::make_unique<boost::asio::thread_pool>(1)) {}

ReplyBodies::~ReplyBodies() { worker_->join(); }

std::string ReplyBodies::answer(std::string_view label, ipc::Reply reply, Clock::time_point now) {
  if (!reply.ok) return error_envelope(reply.body);
  if (reply.text().size() < kThreshold) return ok_envelope(reply.text());
  // Only a shared text can come again: a text moved in belongs to this reply alone.
  const bool shared = reply.shared != nullptr;
  File value = reply.take_shared();
  std::lock_guard lock(mutex_);
  expire(now);
  auto it = kept_.end();
  if (shared) {
    it = std::find_if(kept_.begin(), kept_.end(),
                      [&](const auto& entry) { return entry.second.label == label && entry.second.value == value; });
  }
  if (it == kept_.end()) {
    it =
        kept_.emplace(std::string(kPathPrefix) + random_token(), Kept{std::string(label), value, 0, {}, nullptr}).first;
  }
  Kept& kept = it->second;
  ++kept.fetches;
  kept.until = now + kKeepFor;
  if (!base_.empty() && !kept.file) kept.file = start_preparing(value);
  return "{\"ok\":true,\"body\":\"" + base_ + it->first + "\"}";
}

ReplyBodies::File ReplyBodies::fetch(std::string_view label, std::string_view path, Clock::time_point now) {
  return fetch_if(label, path, now);
}

ReplyBodies::File ReplyBodies::fetch(std::string_view path, Clock::time_point now) {
  return fetch_if(std::nullopt, path, now);
}

ReplyBodies::File ReplyBodies::fetch_if(std::optional<std::string_view> label, std::string_view path,
                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  expire(now);
  auto it = kept_.find(path);
  if (it == kept_.end() || (label && it->second.label != *label)) return nullptr;
  File value = it->second.value;
  if (--it->second.fetches == 0) {
    // The fetch just made asks for this text's file next.
    if (it->second.file) {
      prepared_from_ = value;
      preparing_ = std::move(it->second.file);
    }
    kept_.erase(it);
  }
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

std::size_t ReplyBodies::waiting() const { return waiting_.load(); }

ReplyBodies::File ReplyBodies::gzip_file(const std::string& text) {
  // Level 2: libdeflate's level 1 was measured slower on a library's JSON, for hardly smaller output.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(2),
                                                                                      libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), text.size()), '\0');
  out.resize(libdeflate_gzip_compress(compressor.get(), text.data(), text.size(), out.data(), out.size()));
  return std::make_shared<const std::string>(std::move(out));
}

std::shared_ptr<ReplyBodies::Preparing> ReplyBodies::start_preparing(const File& text) {
  if (preparing_ && prepared_from_.lock() == text) return preparing_;
  auto preparing = std::make_shared<Preparing>();
  prepared_from_ = text;
  preparing_ = preparing;
  boost::asio::post(*worker_, [this, preparing, text] {
    File file;
    try {
      file = prepare_(*text);
    } catch (const std::exception& e) {
      log::warn(kLogTarget, std::string("reply body sent uncompressed: ") + e.what());
    } catch (...) {
      log::warn(kLogTarget, "reply body sent uncompressed");
    }
    std::vector<std::function<void(File)>> waiting;
    {
      std::lock_guard lock(preparing->mutex);
      preparing->done = true;
      preparing->file = file;
      waiting.swap(preparing->waiting);
    }
    waiting_ -= waiting.size();
    for (auto& done : waiting) done(file);
  });
  return preparing;
}

void ReplyBodies::prepared(const File& text, std::function<void(File)> done) {
  std::shared_ptr<Preparing> preparing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, kept] : kept_) {
      if (kept.value == text && kept.file) preparing = kept.file;
    }
    if (!preparing) preparing = start_preparing(text);
  }
  {
    std::lock_guard lock(preparing->mutex);
    if (!preparing->done) {
      ++waiting_;
      preparing->waiting.push_back(std::move(done));
      return;
    }
  }
  done(preparing->file);
}

void ReplyBodies::expire(Clock::time_point now) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
}

namespace {

namespace asio = boost::asio;

// Awaits the file of `text` back on the caller's executor: the request resumes on its own event loop,
// which has answered other connections meanwhile.
template <typename Token>
auto async_prepared(ReplyBodies& bodies, ReplyBodies::File text, Token&& token) {
  return asio::async_initiate<Token, void(ReplyBodies::File)>(
      [&bodies](auto handler, ReplyBodies::File text) {
        // The callback must be copyable; the handler is not.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        bodies.prepared(text, [shared](ReplyBodies::File file) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, file = std::move(file)]() mutable { (*shared)(std::move(file)); });
        });
      },
      token, std::move(text));
}

}  // namespace

asio::awaitable<http::Response> serve_reply_body(ReplyBodies& bodies, std::string_view page_origin,
                                                 const http::Request& request, ReplyBodies::Clock::time_point now) {
  namespace bh = http::beast_http;
  auto origins = request.headers ? request.headers->count(bh::field::origin) : 0;
  if (origins != 1 || request.header(bh::field::origin) != page_origin) {
    co_return http::Response::empty(bh::status::forbidden);
  }
  if (request.method != bh::verb::get) {
    auto refused = http::Response::empty(bh::status::method_not_allowed);
    refused.headers.set(bh::field::allow, "GET");
    co_return refused;
  }
  auto value = bodies.fetch(request.path, now);
  if (!value) co_return http::Response::empty(bh::status::not_found);
  auto file = co_await async_prepared(bodies, value, asio::use_awaitable);
  http::Response response;
  const boost::beast::string_view origin(page_origin.data(), page_origin.size());
  response.headers.set(bh::field::content_type, file ? "application/gzip" : "application/json; charset=utf-8");
  response.headers.set(bh::field::cache_control, "no-store");
  response.headers.set(bh::field::access_control_allow_origin, origin);
  response.shared_body = file ? std::move(file) : std::move(value);
  co_return response;
}

namespace {

boost::asio::awaitable<http::Response> answer_with_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin,
                                                          http::Handler next, const http::Request& request) {
  if (request.path.starts_with(ReplyBodies::kPathPrefix))
    co_return co_await serve_reply_body(*bodies, page_origin, request);
  co_return co_await next(request);
}

}  // namespace

http::Handler with_reply_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin, http::Handler next) {
  return [bodies = std::move(bodies), page_origin = std::move(page_origin), next = std::move(next)](
             const http::Request& request) { return answer_with_bodies(bodies, page_origin, next, request); };
}

}  // namespace orvale::shell
