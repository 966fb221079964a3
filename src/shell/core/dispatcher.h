// Judging and routing one call from the page: capability, then plugin, then command; the command
// itself checks its state and arguments. The answer is always one envelope text (docs/channel.md).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "libs/ipc/host.h"
#include "shell/core/app_context.h"
#include "shell/core/registry.h"

namespace orvale::shell {

struct CallOrigin {
  std::string window_label;  // the calling window
  bool local_page = false;   // the main frame shows a page of our own origin
};

std::string ok_envelope(std::string_view value_json);
std::string error_envelope(std::string_view text);

// Splits "plugin:<plugin>|<command>"; false when the key has another form.
bool split_command_key(std::string_view key, std::string& plugin, std::string& command);

class Dispatcher {
 public:
  using Reply = std::function<void(std::string envelope)>;
  Dispatcher(const Capability& capability, const PluginRegistry& registry, ipc::Host& host)
      : capability_(capability), registry_(registry), host_(host) {}

  // `message` is the posted text {"cmd": ..., "args": {...}}. `reply` is called exactly once, maybe
  // later and from another thread.
  void dispatch(std::string_view message, const CallOrigin& origin, Reply reply) const;
  // The same judging, giving the command's answer itself (the refusals as error answers), for a caller
  // that sends it on its own way (a large value as a request body, ReplyBodies).
  void dispatch_answer(std::string_view message, const CallOrigin& origin, ipc::Respond answer) const;

 private:
  const Capability& capability_;
  const PluginRegistry& registry_;
  ipc::Host& host_;
};

}  // namespace orvale::shell
