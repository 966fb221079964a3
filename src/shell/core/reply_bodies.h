// Large answers of the command channel travel as the body of a request (docs/channel.md). Handing a
// text of tens of megabytes to the page through the message reply holds the main thread while WebKit
// copies and converts it. The body is served by the loopback origin, whose requests WebKit's network
// process reads without the program's main thread; only when that origin could not start is it served
// by the page's own origin, which WebKit reads in pieces on the main thread. The call itself is judged
// and answered as every other: only its successful value takes this way, and the reply says where to
// fetch it.
#pragma once

#include <utility>  // before awaitable.hpp, which uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/http/router.h"
#include "libs/ipc/plugin.h"

namespace orvale::shell {

class ReplyBodies {
 public:
  using Clock = std::chrono::steady_clock;
  using File = std::shared_ptr<const std::string>;
  // The files served for one text, one per part; empty when they could not be made.
  using Files = std::vector<File>;
  // Makes the files served for a text in `parts` parts (by default gzip_parts). Runs on the bodies' own
  // thread, never on a server's event loop: a library's text takes a good part of a second.
  using Prepare = std::function<Files(const std::string& text, std::size_t parts)>;
  // Values at least this long travel as a request body.
  static constexpr std::size_t kThreshold = 256 * 1024;
  // A long array served by the loopback origin comes in up to kMaxParts parts of at least kPartSize,
  // which the page fetches, inflates and decodes in parallel (a library of 100,000 tracks is 35 MB of
  // text; inflating and decoding it in one stream held the page's main thread most of a second). The
  // page reads four at a time: twice as many parts lets it parse the first ones while the rest are read.
  static constexpr std::size_t kPartSize = 1024 * 1024;
  static constexpr std::size_t kMaxParts = 8;
  // A body is dropped this long after the last reply that named it (its page has gone, or never asked).
  static constexpr std::chrono::seconds kKeepFor{120};
  static constexpr std::string_view kPathPrefix = "/__reply/";

  // `base`: the loopback origin's base URL ("http://127.0.0.1:PORT/TOKEN") when it serves the bodies
  // (serve_reply_body), or empty: the page fetches them from its own origin, in one part. With a base,
  // a kept value's files are prepared as soon as a reply names it, while the reply travels and the page
  // asks.
  explicit ReplyBodies(std::string base = {}, Prepare prepare = gzip_parts);
  ~ReplyBodies();
  ReplyBodies(const ReplyBodies&) = delete;
  ReplyBodies& operator=(const ReplyBodies&) = delete;

  // The text sent back through the channel for `reply` to a call of window `label`: the envelope, or,
  // for a long value, {"ok":true,"body":"<base><path>"} with the value kept under that path for that
  // window's page; for a value in N parts, {"ok":true,"body":"<base><path>","parts":N}, part i kept
  // under "<path>/<i>". Replies to one window that carry the same shared text (calls that shared one
  // read) name the same path, as long as it lives (two minutes from the last of them, or until the
  // window's next shared text); each such reply adds one fetch of each part to what the path serves and
  // renews its life.
  std::string answer(std::string_view label, ipc::Reply reply, Clock::time_point now = Clock::now());

  // The value kept under `path` for `label`, for one of the fetches its replies gave; null when there
  // is none (unknown, every fetch used, expired, or kept for another window).
  File fetch(std::string_view label, std::string_view path, Clock::time_point now = Clock::now());

  // One part of a value, for a request of the loopback origin, which names no window: its caller has
  // made sure the request comes from the page origin.
  struct Part {
    File value;  // the whole value's text
    std::size_t index = 0;
    std::size_t count = 1;
  };
  std::optional<Part> fetch_part(std::string_view path, Clock::time_point now = Clock::now());

  // Drops what was kept for `label`'s page (a new document was loaded in it).
  void forget(std::string_view label);

  // Calls `done` with the files prepared from `text`, made once per text while the text lives (the
  // library's one kept text answers many calls): at once when they are ready, else later from the
  // bodies' thread. Empty when they could not be made (the text is then served as it is).
  void prepared(const File& text, std::function<void(Files)> done);

  // Paths kept, and fetches waiting for files still being prepared.
  std::size_t size() const;
  std::size_t waiting() const;

  // How many parts the loopback origin serves `text` in: 1, or for a JSON array of at least two
  // kPartSize, one per kPartSize up to kMaxParts.
  static std::size_t part_count(std::string_view text);
  // `text`, a JSON array, cut into `parts` JSON arrays whose elements, in order, are its own: each cut
  // is at the first element boundary after an equal share of the text; parts left over when the array
  // has too few elements are empty ("[]"). Anything else than an array is one part, as it is.
  static std::vector<std::string> split_array(std::string_view text, std::size_t parts);
  // `text` as a gzip file (libdeflate, level 2).
  static File gzip_file(std::string_view text);
  // `text` in `parts` parts (split_array), each a gzip file, compressed in parallel.
  static Files gzip_parts(const std::string& text, std::size_t parts);

 private:
  struct Preparing;
  struct Kept {
    std::string label;
    File value;
    bool shared = false;               // can come again in a later reply
    std::vector<std::size_t> fetches;  // of each part, left to serve
    Clock::time_point until{};
    std::shared_ptr<Preparing> files;  // its files, once asked for
    bool used_up() const;
  };
  void expire(Clock::time_point now);
  // The kept entry of `path` and the part it names; end() when there is none.
  std::pair<std::map<std::string, Kept, std::less<>>::iterator, std::size_t> find_part(std::string_view path);
  std::optional<Part> take(std::optional<std::string_view> label, std::string_view path, Clock::time_point now);
  std::shared_ptr<Preparing> start_preparing(const File& text);  // mutex_ held
  std::size_t parts_of(std::string_view text) const;

  const std::string base_;
  const Prepare prepare_;
  // Answers are kept on the event-loop thread; the loopback origin takes them on its own threads.
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;  // by path
  // The last text prepared and its files (being made, or made).
  std::weak_ptr<const std::string> prepared_from_;
  std::shared_ptr<Preparing> preparing_;
  std::atomic<std::size_t> waiting_{0};
  // Last: joined first on destruction, while what its work touches is still there.
  std::unique_ptr<boost::asio::thread_pool> worker_;
};

// The loopback origin's answer to a request under ReplyBodies::kPathPrefix. Only a GET that names the
// page origin `page_origin` as its `origin` is answered: 200 with the kept value (or the part of it the
// path names) as a gzip file (`content-type: application/gzip`, not a content encoding: the page
// inflates it), as many times as replies named the path, readable by exactly that origin
// (`access-control-allow-origin`). WebKit hands a body from its network process to the page in many pieces, each of
// which costs a shared-memory mapping on both sides; a sixth of the bytes costs a sixth of that. The file is awaited,
// not made, on the caller's event loop, which goes on answering other requests meanwhile. Any other request is refused
// without using a fetch up (403 for another origin or none, 405 for another method), and a path with nothing kept gets
// 404. Refusals carry no CORS header, so no page can read them.
boost::asio::awaitable<http::Response> serve_reply_body(ReplyBodies& bodies, std::string_view page_origin,
                                                        const http::Request& request,
                                                        ReplyBodies::Clock::time_point now = ReplyBodies::Clock::now());

// The loopback origin's handler with the bodies added: requests under ReplyBodies::kPathPrefix go to
// serve_reply_body, every other to `next`.
http::Handler with_reply_bodies(std::shared_ptr<ReplyBodies> bodies, std::string page_origin, http::Handler next);

}  // namespace orvale::shell
