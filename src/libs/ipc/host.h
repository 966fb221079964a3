// What the running application offers to plugins, independent of any display. The shell implements
// it over GTK and WebKit; tests implement it with fakes.
#pragma once

#include <string>
#include <string_view>

#include "libs/ipc/json.h"
#include "libs/ipc/state.h"

namespace orvale::ipc {

class Host {
 public:
  virtual ~Host() = default;
  // Sends an event to every listener of every page. Callable from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The same with the payload as its JSON text, made by the caller (off the event loop, for a large one).
  virtual void emit_text(std::string_view event, std::string payload_json) { emit(event, Json::parse(payload_json)); }
  // Sends an event to the listeners of one target (a window label). Callable from any thread.
  virtual void emit_to(std::string_view target, std::string_view event, const Json& payload) = 0;
  // True while the web-view window labelled `label` exists.
  virtual bool has_window(std::string_view label) = 0;
  virtual StateRegistry& state() = 0;
  // Sends the web view labelled `label` to `url`; false when there is no such web view or the shell
  // refuses the address. Must be called on the event-loop thread.
  virtual bool navigate(std::string_view label, std::string_view url) { return false; }
};

}  // namespace orvale::ipc
