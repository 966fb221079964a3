#include "main/chain.h"

#include "libs/instance/instance_plugin.h"
#include "libs/log/log.h"
#include "plugins/app_menu/app_menu_plugin.h"
#include "plugins/config/config_plugin.h"
#include "plugins/cover/cover_plugin.h"
#include "plugins/db/database_plugin.h"
#include "plugins/default_view/default_view_plugin.h"
#include "plugins/file_associations/file_associations.h"
#include "plugins/sleepblocker/sleepblocker.h"
#include "plugins/stream_server/stream_server.h"
#include "shell/core/app_context.h"
#include "shell/dialogs.h"
#include "shell/facilities/facilities.h"
#include "shell/shell.h"

namespace orvale::app {
namespace {

// The fatal dialog of the database open, over the shell's blocking dialog.
class ShellFatalErrorUi : public plugins::db::FatalErrorUi {
 public:
  Answer ask(const std::string& title, const std::string& message) override {
    return shell::ask_blocking(title, message, "Reset settings", "Exit") ? Answer::ResetSettings : Answer::Exit;
  }
  void tell(const std::string& title, const std::string& message) override { shell::tell_blocking(title, message); }
  void exit(int code) override {
    shell::run_on_main([code] { shell::Shell::current().exit(code); });
  }
};

ipc::Plugin single_instance(const std::vector<std::string>& args,
                            const std::function<void(const std::string&)>& allow_asset,
                            const std::filesystem::path& storage_dir) {
  instance::SingleInstanceSetup setup;
  setup.identifier = shell::application_identifier();
  setup.argv = args;
  setup.cwd = instance::current_working_dir();
  setup.on_handover = [allow_asset, storage_dir](instance::Handover later, instance::WaitingLaunch launch) {
    // Work the loop does not run (it has ended) is dropped with the launch, which then takes the lock
    // once this process lets go of it; the launch's receipt is sent only here, on the loop.
    auto waiting = std::make_shared<instance::WaitingLaunch>(std::move(launch));
    shell::run_on_main([allow_asset, storage_dir, later = std::move(later), waiting] {
      auto& app = shell::Shell::current();
      // A page given up for the failure text takes no files: sent to it, they would be lost without a
      // word. The launch is told instead, and tells its user; its window is shown all the same.
      if (app.page_given_up("main") && !instance::files_named(later.args).empty()) {
        if (waiting->refuse())
          log::warn("orvale", "Refused the files of a later launch: the window shows a failure in place of the page");
        app.show_window("main");
        return;
      }
      if (!waiting->confirm()) return;  // the launch gave up waiting and reported it
      plugins::file_associations::OpenedFilesActions actions;
      // Shown and raised even when the page has not shown it yet (a page that never came back): a
      // launch always leaves the user a window to close.
      actions.focus_main_window = [] { shell::Shell::current().show_window("main"); };
      actions.allow_asset = allow_asset;
      actions.show_error = [](const std::string& text) {
        shell::show_error(shell::Shell::current().context().product_name, text);
      };
      // The files are read beside the loop, which takes the next launch meanwhile; their tracks come back
      // to it in the order the launches were taken.
      actions.run_on_loop = [](std::function<void()> work) { shell::run_on_main(std::move(work)); };
      actions.page_given_up = [] { return shell::Shell::current().page_given_up("main"); };
      plugins::file_associations::handle_opened_files(app.host(), actions, later.args, later.cwd,
                                                      plugins::file_associations::print_to_stdout, storage_dir);
    });
  };
  setup.tell_user = [](const instance::NotHandedOver& why, const std::vector<std::string>& files) {
    const auto message = instance::not_handed_over_message(shell::Shell::current().context().product_name, why, files);
    std::vector<std::string> lines = message.files;
    if (!message.more.empty()) lines.push_back(message.more);
    shell::tell_before_loop(message.title, message.text, lines);
  };
  return instance::make_single_instance_plugin(std::move(setup));
}

}  // namespace

Result<void> register_plugin_chain(shell::PluginRegistry& registry, ChainInputs in) {
  registry.add(shell::make_process_plugin({in.program_path, in.args}));
  registry.add(shell::make_log_plugin(in.storage_dir));
  registry.add(single_instance(in.args, in.allow_asset, in.storage_dir));
  registry.add(shell::named_plugin("app-close"));  // its window-ready hook does nothing in this build

  auto config_plugin = plugins::config::make_config_plugin(in.config);
  if (!config_plugin) return config_plugin.take_error();
  registry.add(std::move(*config_plugin));

  registry.add(plugins::app_menu::make_app_menu_plugin());
  // Embedded covers are read through a journal like the scan's reads.
  registry.add(plugins::cover::make_cover_plugin(in.storage_dir));
  registry.add(plugins::db::make_database_plugin(
      {in.storage_dir, shell::maker_site_domain(), std::make_shared<ShellFatalErrorUi>()}));
  registry.add(shell::named_plugin("debug"));  // its webview-ready hook does nothing in this build
  registry.add(plugins::default_view::make_default_view_plugin());
  // Opened files are read at start-up through the same journal as the scan's reads.
  registry.add(plugins::file_associations::make_file_associations_plugin(
      in.args, plugins::file_associations::print_to_stdout, in.storage_dir));
  registry.add(plugins::sleepblocker::make_sleepblocker_plugin());
  registry.add(shell::make_clipboard_manager_plugin());
  registry.add(shell::make_dialog_plugin());
  registry.add(shell::make_fs_plugin());
  registry.add(shell::make_opener_plugin());
  registry.add(shell::make_os_plugin());
  registry.add(shell::make_prevent_default_plugin());
  registry.add(shell::make_notification_plugin());
  registry.add(shell::make_shell_plugin());
  registry.add(shell::make_window_state_plugin());

  if (in.audio_stream_server) {
    auto stream = plugins::stream_server::init_stream_server();
    if (!stream) return stream.take_error();
    registry.add(std::move(*stream));
  }
  return {};
}

}  // namespace orvale::app
