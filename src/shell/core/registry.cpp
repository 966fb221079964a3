/*
 * Keeps the shell's core plugins apart from the program's chain; names are unique across both
 * lists, and lookup searches the core plugins first.
 */
#include "shell/core/registry.h"

namespace orvale::shell {

bool PluginRegistry::add(ipc::Plugin plugin) {
  // find searches both lists, so a name a core plugin already holds also blocks a chain plugin.
  if (find(plugin.name)) return false;
  chain_.push_back(std::move(plugin));
  return true;
}

bool PluginRegistry::add_core(ipc::Plugin plugin) {
  if (find(plugin.name)) return false;
  core_.push_back(std::move(plugin));
  return true;
}

const ipc::Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : core_)
    if (p.name == name) return &p;
  for (const auto& p : chain_)
    if (p.name == name) return &p;
  return nullptr;
}

std::vector<std::string> PluginRegistry::scripts() const {
  std::vector<std::string> out;
  for (const auto& p : chain_)
    if (p.init_script) out.push_back(*p.init_script);
  return out;
}

}  // namespace orvale::shell
