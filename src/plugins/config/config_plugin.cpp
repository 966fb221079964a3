/*
 * Builds the `config` plugin, which wires the settings store into the page. get_config and
 * set_config fetch the ConfigManager from the host's managed state under "configManager" on each
 * call, and stop early when it is absent. The setup hook puts that manager into managed state. The
 * startup script is made from the record the store holds when the plugin is built.
 */
#include "plugins/config/config_plugin.h"

#include "libs/config/json_form.h"
#include "libs/init/startup.h"

namespace orvale::plugins::config {
namespace {

using orvale::config::Config;
using orvale::config::config_to_json;

constexpr const char* kStateKey = "configManager";

void get_storage_dir(ipc::CommandContext ctx, const std::function<std::filesystem::path()>& storage_dir) {
  ctx.respond(ipc::Reply::value(Json(storage_dir().string())));
}

void get_config(ipc::CommandContext ctx) {
  auto manager = ipc::require_state<ConfigManager>(ctx, kStateKey);
  if (!manager) return;
  auto config = manager->get();
  if (!config) return ctx.respond(ipc::Reply::error(config.error().display()));
  ctx.respond(ipc::Reply::json_text(config_to_json(*config)));
}

void set_config(ipc::CommandContext ctx) {
  auto manager = ipc::require_state<ConfigManager>(ctx, kStateKey);
  if (!manager) return;
  ipc::answer(ctx, [&] {
    Config config = ctx.arguments().required<Config>("config");
    auto saved = manager->set_config(std::move(config));
    if (!saved) return ipc::Reply::error(saved.error().display());
    return ipc::Reply::null();
  });
}

}  // namespace

std::string initial_config_script(const Config& config) {
  return init::initial_config_script(config_to_json(config), "linux");
}

Result<ipc::Plugin> make_config_plugin(std::shared_ptr<ConfigManager> manager,
                                       std::function<std::filesystem::path()> storage_dir) {
  // A record that cannot be read fails the whole build, so no plugin is returned without its
  // startup script.
  auto config = manager->get();
  if (!config) return config.take_error();

  ipc::Plugin plugin;
  plugin.name = "config";
  // This script is made once, here, so settings saved later by set_config do not change it.
  plugin.init_script = initial_config_script(*config);
  // storage_dir is called again on each get_storage_dir, not just once when the plugin is built.
  plugin.commands["get_storage_dir"] = [storage_dir = std::move(storage_dir)](ipc::CommandContext ctx) {
    get_storage_dir(std::move(ctx), storage_dir);
  };
  plugin.commands["get_config"] = get_config;
  plugin.commands["set_config"] = set_config;
  // The first store managed stays; a second one is dropped.
  plugin.setup = [manager = std::move(manager)](ipc::Host& host) { host.state().manage(manager); };
  return plugin;
}

}  // namespace orvale::plugins::config
