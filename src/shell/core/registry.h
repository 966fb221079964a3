// The registered plugins: the program's chain in registration order (which is also the order of their
// setup hooks and injected scripts), and the shell's own core plugins (app, event, window, ...), which
// are not part of the chain.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/ipc/plugin.h"

namespace orvale::shell {

// A plugin with its name only; the caller adds commands and hooks, or none (a name the page may call).
inline ipc::Plugin named_plugin(std::string name) {
  ipc::Plugin p;
  p.name = std::move(name);
  return p;
}

class PluginRegistry {
 public:
  // Appends to the chain. A second plugin with a name already taken is refused (returns false).
  bool add(ipc::Plugin plugin);
  // Adds one of the shell's core plugins.
  bool add_core(ipc::Plugin plugin);

  const ipc::Plugin* find(std::string_view name) const;
  const std::vector<ipc::Plugin>& chain() const { return chain_; }
  const std::vector<ipc::Plugin>& core() const { return core_; }
  // The chain's injected scripts, in registration order.
  std::vector<std::string> scripts() const;

 private:
  std::vector<ipc::Plugin> chain_;
  std::vector<ipc::Plugin> core_;
};

}  // namespace orvale::shell
