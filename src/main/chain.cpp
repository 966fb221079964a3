#include "main/chain.h"

#include <cstdio>

#include "libs/init/startup.h"
#include "libs/utils/storage.h"
#include "plugins/config/config_plugin.h"
#include "plugins/db/database_plugin.h"
#include "plugins/default_view/default_view_plugin.h"
#include "shell/core/app_context.h"
#include "shell/dialogs.h"
#include "shell/facilities/facilities.h"
#include "shell/shell.h"
#ifdef HAVE_ORVALE_PLUGIN_STREAM_SERVER
#include "plugins/stream_server/stream_server.h"
#endif

namespace orvale::app {
namespace {

ipc::Plugin named(const char* name) {
  ipc::Plugin p;
  p.name = name;
  return p;
}

// The fatal dialog of the database open, over the shell's blocking dialog.
class ShellFatalErrorUi : public plugins::db::FatalErrorUi {
 public:
  Answer ask(const std::string& title, const std::string& message) override {
    return shell::ask_blocking(title, message, "Reset settings", "Exit") ? Answer::ResetSettings : Answer::Exit;
  }
  void exit(int code) override {
    shell::run_on_main([code] { shell::Shell::current().exit(code); });
  }
};

// Own plugins of the later work keep their slot; until they land a granted call answers "not found".
// `app-menu` already answers `show_window`, which the page needs to show itself.
ipc::Plugin app_menu_slot() {
  auto p = named("app-menu");
  p.commands["show_window"] = [](ipc::CommandContext ctx) {
    if (!shell::Shell::current().show_window(ctx.window_label)) {
      ctx.respond(ipc::Reply::error("window not found"));
      return;
    }
    ctx.respond(ipc::Reply::null());
  };
  return p;
}

std::string initial_queue_json(const std::vector<std::string>& args) {
  // Reading the opened files into tracks comes with the file-associations work; without arguments the
  // queue is null either way.
  return "null";
}

}  // namespace

Result<void> register_plugin_chain(shell::PluginRegistry& registry, ChainInputs in) {
  registry.add(shell::make_process_plugin());
  registry.add(shell::make_log_plugin(in.storage_dir));
  registry.add(shell::make_single_instance_plugin());
  registry.add(named("app-close"));

  auto config_plugin = plugins::config::make_config_plugin(in.config, [] { return utils::get_storage_dir(); });
  if (!config_plugin) return config_plugin.take_error();
  registry.add(std::move(*config_plugin));

  registry.add(app_menu_slot());
  registry.add(named("cover"));
  registry.add(plugins::db::make_database_plugin(
      {in.storage_dir, shell::maker_site_domain(), std::make_shared<ShellFatalErrorUi>()}));
  registry.add(named("debug"));
  registry.add(plugins::default_view::make_default_view_plugin());

  std::printf("[file_associations] Handling opened files at startup: %s\n", init::debug_list(in.args).c_str());
  std::fflush(stdout);
  auto file_associations = named("file_associations");
  file_associations.init_script = init::initial_queue_script(initial_queue_json(in.args));
  registry.add(std::move(file_associations));

  registry.add(named("sleepblocker"));
  registry.add(shell::make_clipboard_manager_plugin());
  registry.add(shell::make_dialog_plugin());
  registry.add(shell::make_fs_plugin());
  registry.add(shell::make_opener_plugin());
  registry.add(shell::make_os_plugin());
  registry.add(shell::make_prevent_default_plugin());
  registry.add(shell::make_notification_plugin());
  registry.add(shell::make_shell_plugin());
  registry.add(shell::make_window_state_plugin());

#ifdef HAVE_ORVALE_PLUGIN_STREAM_SERVER
  if (in.audio_stream_server) {
    auto stream = plugins::stream_server::init_stream_server();
    if (!stream) return stream.take_error();
    registry.add(std::move(*stream));
  }
#endif
  return {};
}

}  // namespace orvale::app
