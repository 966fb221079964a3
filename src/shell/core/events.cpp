/*
 * Keeps the listeners of named events in one mutex-guarded list and hands emitted events to them
 * through the shell's delivery callbacks. Each emit copies the matching listeners under the lock
 * and delivers after releasing it. A delivery callback can therefore call back into the hub
 * without deadlocking.
 */
#include "shell/core/events.h"

#include <algorithm>

namespace orvale::shell {

EventTarget EventTarget::from_json(const Json& value) {
  EventTarget t;
  // A bare string is also taken as a label. Null or {"kind":"Any"} leaves the target as Any, and
  // an object without "label" aims at the empty label.
  if (value.is_object() && value.value("kind", "Any") != "Any") {
    t.any = false;
    t.label = value.value("label", "");
  } else if (value.is_string()) {
    t.any = false;
    t.label = value.get<std::string>();
  }
  return t;
}

bool valid_event_name(std::string_view name) {
  // Checked first because all_of on an empty range is true.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::uint64_t EventHub::listen(std::string event, EventTarget target, std::int64_t handler, std::string webview) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow.
  std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(target), handler, std::move(webview)});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Both the id and the event must match; an unknown pair removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

std::size_t EventHub::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::string EventHub::event_text(std::string_view event, std::uint64_t id, std::string_view payload_json) {
  std::string text = "{\"event\":";
  // The name goes through dump_json for quoting, but the payload is pasted verbatim and must
  // already be JSON text. For example, "a:b", 3 and {"x":1} give
  // {"event":"a:b","id":3,"payload":{"x":1}}.
  text += dump_json(Json(std::string(event)));
  text += ",\"id\":" + std::to_string(id) + ",\"payload\":";
  text += payload_json;
  text += "}";
  return text;
}

std::vector<EventHub::Listener> EventHub::listeners_of(std::string_view event, const std::string* only_label) const {
  std::vector<Listener> targets;
  std::lock_guard lock(mutex_);
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // With a label, Any listeners still pass. emit_to("main") reaches Any and "main" listeners but
    // skips "settings".
    if (only_label && !l.target.any && l.target.label != *only_label) continue;
    targets.push_back(l);
  }
  return targets;
}

void EventHub::send(std::string_view event, std::string_view payload_json, const std::string* only_label) {
  // listeners_of returns a copy, so deliver_ runs without the mutex held.
  for (const auto& l : listeners_of(event, only_label))
    deliver_(l.webview, l.handler, event_text(event, l.id, payload_json));
}

void EventHub::emit_many(std::string_view event, const std::vector<std::string>& payloads_json) {
  if (payloads_json.empty()) return;
  for (const auto& l : listeners_of(event, nullptr)) {
    // Without a batch callback, each payload goes out through its own deliver_ call.
    if (!deliver_many_) {
      for (const auto& payload : payloads_json) deliver_(l.webview, l.handler, event_text(event, l.id, payload));
      continue;
    }
    std::vector<std::string> texts;
    texts.reserve(payloads_json.size());
    for (const auto& payload : payloads_json) texts.push_back(event_text(event, l.id, payload));
    deliver_many_(l.webview, l.handler, std::move(texts));
  }
}

void EventHub::emit(std::string_view event, std::string_view payload_json) { send(event, payload_json, nullptr); }

void EventHub::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  // listeners_of compares against a std::string, so the label is copied into one.
  std::string l(label);
  send(event, payload_json, &l);
}

}  // namespace orvale::shell
