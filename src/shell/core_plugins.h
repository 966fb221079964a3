// The shell's own core plugins (app, event, window, webview, menu, path, resources), which exist in
// every run besides the program's chain.
#pragma once

#include "shell/core/events.h"
#include "shell/core/registry.h"

namespace orvale::shell {

void add_core_plugins(PluginRegistry& registry, EventHub& events);

// The `event` plugin over `events` (display-free; also used by tests).
ipc::Plugin make_event_plugin(EventHub& events);

}  // namespace orvale::shell
