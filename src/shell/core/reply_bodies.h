// Large answers of the command channel travel as the body of a request to the page's own origin
// (docs/channel.md). Handing a text of tens of megabytes to the page through the message reply holds the
// main thread while WebKit copies and converts it; a request body is read by the web view in pieces,
// so the main thread only ever does a little at a time. The call itself is judged and answered as every
// other: only its successful value takes this way, and the reply says where to fetch it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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

  // The text sent back through the channel for `reply` to a call of window `label`: the envelope, or,
  // for a long value, {"ok":true,"body":"<path>"} with the value kept under that path for that window.
  std::string answer(std::string_view label, ipc::Reply reply, Clock::time_point now = Clock::now());

  // The value kept under `path` for `label`, handed out once; null when there is none (unknown,
  // already fetched, expired, or kept for another window).
  std::shared_ptr<const std::string> take(std::string_view label, std::string_view path,
                                          Clock::time_point now = Clock::now());

  // Drops what was kept for `label`'s page (a new document was loaded in it).
  void forget(std::string_view label);

  std::size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    std::string label;
    std::shared_ptr<const std::string> value;
    Clock::time_point until;
  };
  void expire(Clock::time_point now);
  std::map<std::string, Kept, std::less<>> kept_;  // by path
};

}  // namespace orvale::shell
