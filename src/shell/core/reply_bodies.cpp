#include "shell/core/reply_bodies.h"

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <future>
#include <stdexcept>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <new>
#include <random>
#include <vector>

#include "libs/log/log.h"
#include "libs/utils/memory.h"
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

// Files being prepared on the bodies' thread, and the fetches waiting for them.
struct ReplyBodies::Preparing {
  std::mutex mutex;
  bool done = false;
  Files files;
  std::vector<std::function<void(Files)>> waiting;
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
    // Used-up entries of this window stay only to name their address again; a new shared text (the
    // library read again) supersedes them.
    if (shared) {
      std::erase_if(kept_, [&](const auto& entry) { return entry.second.label == label && entry.second.used_up(); });
    }
    it = kept_
             .emplace(std::string(kPathPrefix) + random_token(),
                      Kept{std::string(label), value, shared, {}, {}, nullptr})
             .first;
    it->second.fetches.assign(parts_of(*value), 0);
  }
  Kept& kept = it->second;
  for (auto& fetches : kept.fetches) ++fetches;
  kept.until = now + kKeepFor;
  if (!base_.empty() && !kept.files) kept.files = start_preparing(value);
  std::string envelope = "{\"ok\":true,\"body\":\"" + base_ + it->first + "\"";
  if (kept.fetches.size() > 1) envelope += ",\"parts\":" + std::to_string(kept.fetches.size());
  return envelope + "}";
}

ReplyBodies::File ReplyBodies::fetch(std::string_view label, std::string_view path, Clock::time_point now) {
  auto part = take(label, path, now);
  return part ? part->value : nullptr;
}

std::optional<ReplyBodies::Part> ReplyBodies::fetch_part(std::string_view path, Clock::time_point now) {
  return take(std::nullopt, path, now);
}

std::pair<std::map<std::string, ReplyBodies::Kept, std::less<>>::iterator, std::size_t> ReplyBodies::find_part(
    std::string_view path) {
  auto it = kept_.find(path);
  if (it != kept_.end()) {
    // a value in parts is served only by its parts' paths
    if (it->second.fetches.size() != 1) return {kept_.end(), 0};
    return {it, 0};
  }
  const auto slash = path.rfind('/');
  // "<path>/<i>", i in decimal without leading zeros
  if (slash == std::string_view::npos) return {kept_.end(), 0};
  const std::string_view digits = path.substr(slash + 1);
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      (digits.size() > 1 && digits[0] == '0')) {
    return {kept_.end(), 0};
  }
  it = kept_.find(path.substr(0, slash));
  if (it == kept_.end() || it->second.fetches.size() < 2 || index >= it->second.fetches.size()) {
    return {kept_.end(), 0};
  }
  return {it, index};
}

bool ReplyBodies::Kept::used_up() const {
  return std::all_of(fetches.begin(), fetches.end(), [](std::size_t left) { return left == 0; });
}

std::optional<ReplyBodies::Part> ReplyBodies::take(std::optional<std::string_view> label, std::string_view path,
                                                   Clock::time_point now) {
  std::lock_guard lock(mutex_);
  expire(now);
  auto [it, index] = find_part(path);
  if (it == kept_.end() || (label && it->second.label != *label)) return std::nullopt;
  Kept& kept = it->second;
  if (kept.fetches[index] == 0) return std::nullopt;
  --kept.fetches[index];
  Part part{kept.value, index, kept.fetches.size()};
  // Used up, a shared text's entry stays until its life ends: a later reply carrying the same text (the
  // library's kept read, asked for again by the page's refresh) names the same address, and the page,
  // which still holds what it parsed from it, need not fetch it again. Nothing names another again.
  if (!kept.shared && kept.used_up()) kept_.erase(it);
  return part;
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

std::size_t ReplyBodies::parts_of(std::string_view text) const {
  // Parts only from the loopback origin: the page's own origin is read on the main thread anyway.
  return base_.empty() ? 1 : part_count(text);
}

std::size_t ReplyBodies::part_count(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '[' || text.size() < 2 * kPartSize) return 1;
  return std::min(kMaxParts, (text.size() + kPartSize - 1) / kPartSize);
}

namespace {

// Where `text` (from the opening bracket at `open`) is cut into `parts` arrays: the commas between the
// array's own elements, the first after each share of the text. Strings are skipped whole (a comma or
// bracket in a text is not one; most of a library's text is in its strings, found by memchr), nesting
// is counted. Fewer cuts when the array has too few elements.
std::vector<std::size_t> element_cuts(std::string_view text, std::size_t open, std::size_t parts) {
  std::vector<std::size_t> cuts;
  const std::size_t share = text.size() / parts;
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size() && cuts.size() + 1 < parts; ++i) {
    switch (text[i]) {
      case '"':
        // the closing quote: the first one not escaped (after an even number of backslashes)
        for (;;) {
          const void* quote = std::memchr(text.data() + i + 1, '"', text.size() - i - 1);
          if (quote == nullptr) return cuts;  // not JSON: no more cuts
          i = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
          std::size_t backslashes = 0;
          while (text[i - 1 - backslashes] == '\\') ++backslashes;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case ',':
        if (depth == 1 && i >= share * (cuts.size() + 1)) cuts.push_back(i);
        break;
      default:
        break;
    }
  }
  return cuts;
}

// The parts' bounds in `text`: each part is "[" + text[from, to) + "]", the last one's `to` the end, its
// closing bracket included, so it gets no "]" of its own; parts beyond the cuts are empty.
struct Bounds {
  std::size_t from, to;
  bool last;
};

std::vector<Bounds> part_bounds(std::string_view text, std::size_t parts) {
  const auto open = text.find_first_not_of(" \t\r\n");
  std::vector<Bounds> bounds;
  std::size_t from = open + 1;  // after the opening bracket, or after a cut's comma
  for (std::size_t cut : element_cuts(text, open, parts)) {
    bounds.push_back({from, cut, false});
    from = cut + 1;
  }
  bounds.push_back({from, text.size(), true});
  return bounds;
}

// A part's text: its elements between brackets of its own (the last keeps the array's closing one).
std::string part_text(std::string_view text, const Bounds& b) {
  const std::string_view elements = text.substr(b.from, b.to - b.from);
  std::string part;
  part.reserve(elements.size() + 2);
  utils::prefer_huge_pages(part.data(), part.capacity());
  part += '[';
  part.append(elements);
  if (!b.last) part += ']';
  return part;
}

bool is_array(std::string_view text) {
  const auto open = text.find_first_not_of(" \t\r\n");
  return open != std::string_view::npos && text[open] == '[';
}

}  // namespace

std::vector<std::string> ReplyBodies::split_array(std::string_view text, std::size_t parts) {
  if (parts <= 1 || !is_array(text)) return {std::string(text)};
  std::vector<std::string> out;
  for (const auto& b : part_bounds(text, parts)) out.push_back(part_text(text, b));
  while (out.size() < parts) out.emplace_back("[]");
  return out;
}

ReplyBodies::File ReplyBodies::gzip_file(std::string_view text) {
  // Level 2: libdeflate's level 1 was measured slower on a library's JSON, for hardly smaller output.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(2),
                                                                                      libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  // Room for the worst case, not filled in: a sixth of it is written, and only that is kept.
  const std::size_t bound = libdeflate_gzip_compress_bound(compressor.get(), text.size());
  std::unique_ptr<char[]> room(new char[bound]);
  const std::size_t size = libdeflate_gzip_compress(compressor.get(), text.data(), text.size(), room.get(), bound);
  return std::make_shared<const std::string>(room.get(), size);
}

ReplyBodies::Files ReplyBodies::gzip_parts(const std::string& text, std::size_t parts) {
  if (parts <= 1 || !is_array(text)) return {gzip_file(text)};
  const std::vector<Bounds> bounds = part_bounds(text, parts);
  // each part is copied out and compressed on a thread of its own
  std::vector<std::future<File>> zipping;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    zipping.push_back(std::async(std::launch::async, [&text, b = bounds[i]] { return gzip_file(part_text(text, b)); }));
  }
  Files files{gzip_file(part_text(text, bounds[0]))};
  for (auto& zipped : zipping) files.push_back(zipped.get());
  while (files.size() < parts) files.push_back(gzip_file("[]"));
  return files;
}

std::shared_ptr<ReplyBodies::Preparing> ReplyBodies::start_preparing(const File& text) {
  if (preparing_ && prepared_from_.lock() == text) return preparing_;
  auto preparing = std::make_shared<Preparing>();
  prepared_from_ = text;
  preparing_ = preparing;
  const std::size_t parts = parts_of(*text);
  boost::asio::post(*worker_, [this, preparing, text, parts] {
    Files files;
    try {
      files = prepare_(*text, parts);
      if (files.size() != parts) throw std::logic_error("wrong number of parts");
    } catch (const std::exception& e) {
      files.clear();
      log::warn(kLogTarget, std::string("reply body sent uncompressed: ") + e.what());
    } catch (...) {
      files.clear();
      log::warn(kLogTarget, "reply body sent uncompressed");
    }
    std::vector<std::function<void(Files)>> waiting;
    {
      std::lock_guard lock(preparing->mutex);
      preparing->done = true;
      preparing->files = files;
      waiting.swap(preparing->waiting);
    }
    waiting_ -= waiting.size();
    for (auto& done : waiting) done(files);
  });
  return preparing;
}

void ReplyBodies::prepared(const File& text, std::function<void(Files)> done) {
  std::shared_ptr<Preparing> preparing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, kept] : kept_) {
      if (kept.value == text && kept.files) preparing = kept.files;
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
  done(preparing->files);
}

void ReplyBodies::expire(Clock::time_point now) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
}

namespace {

namespace asio = boost::asio;

// Awaits the files of `text` back on the caller's executor: the request resumes on its own event loop,
// which has answered other connections meanwhile.
template <typename Token>
auto async_prepared(ReplyBodies& bodies, ReplyBodies::File text, Token&& token) {
  return asio::async_initiate<Token, void(ReplyBodies::Files)>(
      [&bodies](auto handler, ReplyBodies::File text) {
        // The callback must be copyable; the handler is not.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        bodies.prepared(text, [shared](ReplyBodies::Files files) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, files = std::move(files)]() mutable { (*shared)(std::move(files)); });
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
  auto part = bodies.fetch_part(request.path, now);
  if (!part) co_return http::Response::empty(bh::status::not_found);
  auto files = co_await async_prepared(bodies, part->value, asio::use_awaitable);
  http::Response response;
  const boost::beast::string_view origin(page_origin.data(), page_origin.size());
  const bool zipped = files.size() == part->count;
  response.headers.set(bh::field::content_type, zipped ? "application/gzip" : "application/json; charset=utf-8");
  response.headers.set(bh::field::cache_control, "no-store");
  response.headers.set(bh::field::access_control_allow_origin, origin);
  if (zipped) {
    response.shared_body = std::move(files[part->index]);
  } else if (part->index == 0) {
    response.shared_body = std::move(part->value);  // the whole array: the other parts are empty
  } else {
    response.body = "[]";
  }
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
