// The plugin chain in its fixed order, and the values start-up hands to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/config/manager.h"
#include "libs/ipc/plugin.h"
#include "shell/core/registry.h"

namespace orvale::app {

struct ChainInputs {
  std::shared_ptr<config::ConfigManager> config;
  std::vector<std::string> args;  // the whole argument list, the program's path first
  // The path the program was started from, found at start-up (shell::rules::this_program_path).
  std::string program_path;
  std::string storage_dir;
  bool audio_stream_server = false;
  // Admits a file opened through the desktop to the asset origin's scope.
  std::function<void(const std::string& path)> allow_asset;
};

// Registers plugins 1 to 21 (and 22, the stream server, when the setting is on). Failures carry the
// text start-up writes to standard error before it stops.
Result<void> register_plugin_chain(shell::PluginRegistry& registry, ChainInputs inputs);

}  // namespace orvale::app
