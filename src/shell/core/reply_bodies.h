// Large answers of the command channel travel as the body of a request (docs/channel.md). Handing a
// text of tens of megabytes to the page through the message reply holds the main thread while WebKit
// copies and converts it. The body is served by the loopback origin, whose requests WebKit's network
// process reads without the program's main thread; only when that origin could not start is it served
// by the page's own origin, which WebKit reads in pieces on the main thread. The call itself is judged
// and answered as every other: only its successful value takes this way, and the reply says where to
// fetch it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "libs/http/router.h"
#include "libs/ipc/plugin.h"

namespace orvale::shell {

class ReplyBodies {
 public:
  using Clock = std::chrono::steady_clock;
  // Values at least this long travel as a request body.
  static constexpr std::size_t kThreshold = 256 * 1024;
  // A body the page has not fetched by then is dropped (its page has gone, or never asked).
  static constexpr std::chrono::seconds kKeepFor{120};
  static constexpr std::string_view kPathPrefix = "/__reply/";

  // `base`: the loopback origin's base URL ("http://127.0.0.1:PORT/TOKEN") when it serves the bodies
  // (serve_reply_body), or empty: the page fetches them from its own origin.
  explicit ReplyBodies(std::string base = {}) : base_(std::move(base)) {}

  // The text sent back through the channel for `reply` to a call of window `label`: the envelope, or,
  // for a long value, {"ok":true,"body":"<base><path>"} with the value kept under that path for that
  // window's page.
  std::string answer(std::string_view label, ipc::Reply reply, Clock::time_point now = Clock::now());

  // The value kept under `path` for `label`, handed out once; null when there is none (unknown,
  // already fetched, expired, or kept for another window).
  std::shared_ptr<const std::string> take(std::string_view label, std::string_view path,
                                          Clock::time_point now = Clock::now());
  // The same for a request of the loopback origin, which names no window: its caller has made sure
  // the request comes from the page origin.
  std::shared_ptr<const std::string> take(std::string_view path, Clock::time_point now = Clock::now());

  // Drops what was kept for `label`'s page (a new document was loaded in it).
  void forget(std::string_view label);

  // `text` as a gzip file, made once per text while the text lives: the library's one kept text answers
  // many calls.
  std::shared_ptr<const std::string> gzipped(const std::shared_ptr<const std::string>& text);

  std::size_t size() const;

 private:
  struct Kept {
    std::string label;
    std::shared_ptr<const std::string> value;
    Clock::time_point until;
  };
  void expire(Clock::time_point now);
  std::shared_ptr<const std::string> take_if(std::optional<std::string_view> label, std::string_view path,
                                             Clock::time_point now);
  const std::string base_;
  // Answers are kept on the event-loop thread; the loopback origin takes them on its own threads.
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;  // by path
  std::weak_ptr<const std::string> zipped_from_;
  std::shared_ptr<const std::string> zipped_;
};

// The loopback origin's answer to a request under ReplyBodies::kPathPrefix. Only a GET that names the
// page origin `page_origin` as its `origin` is answered: 200 with the kept value as a gzip file
// (`content-type: application/gzip`, not a content encoding: the page inflates it), once, readable by
// exactly that origin (`access-control-allow-origin`). WebKit hands a body from its network process to
// the page in many pieces, each of which costs a shared-memory mapping on both sides; a sixth of the
// bytes costs a sixth of that. Any other request is refused without using the value up (403 for another
// origin or none, 405 for another method), and a path with nothing kept gets 404. Refusals carry no CORS
// header, so no page can read them.
http::Response serve_reply_body(ReplyBodies& bodies, std::string_view page_origin, const http::Request& request,
                                ReplyBodies::Clock::time_point now = ReplyBodies::Clock::now());

// The loopback origin's handler with the bodies added: requests under ReplyBodies::kPathPrefix go to
// serve_reply_body, every other to `next`.
http::Handler with_reply_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin, http::Handler next);

}  // namespace orvale::shell
