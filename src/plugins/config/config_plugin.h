// The plugin `config`: makes the settings store managed state, injects the settings the page starts
// with, and answers get_storage_dir, get_config and set_config.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "libs/config/config.h"
#include "libs/config/manager.h"
#include "libs/error/app_error.h"
#include "libs/ipc/plugin.h"
#include "libs/utils/storage.h"

namespace orvale::plugins::config {

// The managed-state type the commands look up (argument key `configManager`).
using ConfigManager = orvale::config::ConfigManager;

// The page script that sets __PELLORY_INITIAL_CONFIG (the record's compact JSON) and
// __PELLORY_PLATFORM ("linux"), laid out exactly as the page has always received it.
std::string initial_config_script(const orvale::config::Config& config);

// Builds the plugin from the store that start-up made. The initial-settings script is fixed here from
// the store's current record; `storage_dir` answers get_storage_dir (tests give a folder of their
// own). Fails only when the store's lock is broken.
Result<ipc::Plugin> make_config_plugin(std::shared_ptr<ConfigManager> manager,
                                       std::function<std::filesystem::path()> storage_dir = utils::get_storage_dir);

}  // namespace orvale::plugins::config
