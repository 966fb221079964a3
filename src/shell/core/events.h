// Page listeners of named events, and delivery of emitted events to them. Display-free: the shell
// supplies how one event text reaches one page callback.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/ipc/json.h"

namespace orvale::shell {

// Where a listener listens: every emit ("Any"), or emits aimed at one window label.
struct EventTarget {
  bool any = true;
  std::string label;
  static EventTarget from_json(const Json& value);  // {"kind":"Any"} or {"kind":"WebviewWindow","label":"main"}
};

// Event names may hold only letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);
inline const char* invalid_event_name_text() {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names";
}

class EventHub {
 public:
  // Hands one delivered event (its JSON text) to page callback `handler` in web view `webview`.
  using Deliver = std::function<void(const std::string& webview, std::int64_t handler, std::string event_text)>;
  // Hands several delivered events, in order, to one page callback in one go.
  using DeliverMany =
      std::function<void(const std::string& webview, std::int64_t handler, std::vector<std::string> event_texts)>;
  explicit EventHub(Deliver deliver, DeliverMany deliver_many = {})
      : deliver_(std::move(deliver)), deliver_many_(std::move(deliver_many)) {}

  std::uint64_t listen(std::string event, EventTarget target, std::int64_t handler, std::string webview);
  void unlisten(std::string_view event, std::uint64_t id);
  // Every listener of `event`.
  void emit(std::string_view event, std::string_view payload_json);
  // Listeners of `event` that listen to any target or to `label`.
  void emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
  // Every listener of `event`, once per payload, in order: one hand-off per listener for the lot.
  void emit_many(std::string_view event, const std::vector<std::string>& payloads_json);
  // Drops a web view's listeners (its page is gone: a reload or a navigation).
  void forget_webview(std::string_view webview);
  std::size_t listener_count() const;

  // {"event":"<name>","id":<id>,"payload":<payload>}
  static std::string event_text(std::string_view event, std::uint64_t id, std::string_view payload_json);

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    EventTarget target;
    std::int64_t handler;
    std::string webview;
  };
  void send(std::string_view event, std::string_view payload_json, const std::string* only_label);

  std::vector<Listener> listeners_of(std::string_view event, const std::string* only_label) const;

  Deliver deliver_;
  DeliverMany deliver_many_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace orvale::shell
