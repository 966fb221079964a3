// Orvale's entry point: settings, the plugin chain, the application context, then the shell's loop.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "libs/config/manager.h"
#include "libs/http/asset_server.h"
#include "libs/http/listener.h"
#include "libs/http/server.h"
#include "libs/init/startup.h"
#include "libs/instance/single_instance.h"
#include "libs/log/log.h"
#include "libs/utils/storage.h"
#include "main/chain.h"
#include "shell/core/app_context.h"
#include "shell/core/reply_bodies.h"
#include "shell/facilities/rules/program_path.h"
#include "shell/shell.h"

namespace {

using namespace orvale;

// Runs once the loop is ready: the main window, hidden until the page calls show_window.
Result<void> create_main_window(shell::Shell& app) {
  auto manager = app.host().state().get<config::ConfigManager>();
  if (!manager) return AppError::config("the settings store is not managed");
  auto settings = manager->get();
  if (!settings) return settings.take_error();
  shell::WindowOptions options;
  options.label = "main";
  options.title = app.context().product_name;
  options.theme = settings->theme;  // "dark" and "light" only; anything else follows the system
  if (auto r = app.create_window(options); !r) return r;
  log::info("orvale", "Main window built");
  return {};
}

// The asset protocol's loopback origin: local audio and cover files by path, for the page.
struct AssetOrigin {
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string base;    // origin + "/TOKEN"
  std::function<void(const std::string&)> allow;
};

// Large command values are served there too (shell/core/reply_bodies.h): made with the origin's base URL
// once it runs.
AssetOrigin start_asset_origin(std::shared_ptr<shell::ReplyBodies>& bodies) {
  AssetOrigin out;
  out.allow = [](const std::string&) {};
  auto scope = std::make_shared<http::AssetScope>(http::default_asset_extensions());
  auto bound = http::bind_loopback();
  if (bound.error) {
    std::fprintf(stderr, "Failed to bind asset server: %s\n", bound.error->os_text.c_str());
    return out;
  }
  std::uint16_t port = bound.listener.port();
  const std::string token = http::random_token();
  auto kept = std::make_shared<shell::ReplyBodies>(http::base_url(port, token));
  auto server = http::Server::start(http::server_executors(), std::move(bound.listener), token,
                                    shell::with_reply_bodies(kept, shell::kPageOrigin, http::asset_handler(scope)));
  if (!server) {
    std::fprintf(stderr, "Failed to start asset server: %s\n", server.error().display().c_str());
    return out;
  }
  static std::shared_ptr<http::Server> running = *server;  // serves until the process ends
  out.origin = "http://127.0.0.1:" + std::to_string(port);
  out.base = running->base_url();
  out.allow = [scope](const std::string& path) { scope->allow(path); };
  bodies = std::move(kept);
  return out;
}

// Once the shell has shut down, everything that must outlast the run is done: the scan stopped, the
// database closed, the running-instance lock released, every log line written. What a normal return
// would add is freeing memory and joining idle worker threads, work the system does at once by
// itself: on a busy machine it took long enough to reach the shut-down bound, and the larger the
// library read, the longer. So the process ends here. The sanitizers' own end-of-run checks need the
// whole teardown, so their builds return as usual.
int end_process(int code) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return code;
#else
  std::fflush(nullptr);
  std::_Exit(code);
#endif
}

bool automation_requested() {
  const char* v = std::getenv("ORVALE_AUTOMATION");
  return v && std::string(v) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  // A restart starts the program from here, found before an upgrade can replace the file.
  const std::string program_path = shell::rules::this_program_path(argc > 0 && argv[0] ? argv[0] : "");
  // Before anything opens files: the desktop's usual 1,024 is too few once the loopback servers and
  // the web view share them.
  http::raise_open_files_limit();
  // Started by a restart: the old run ends first (its shut-down is bounded at 1.5 s).
  instance::wait_for_the_run_that_restarted_this_one(std::chrono::seconds(5));
  std::vector<std::string> args(argv, argv + argc);

  auto roaming = utils::roaming_dir_from_environment(utils::MissingHome::NoFolder);
  if (!roaming) {
    std::fprintf(stderr, "Could not find config directory\n");
    return 1;
  }

  std::shared_ptr<config::ConfigManager> manager;
  std::filesystem::path storage_dir;
  auto settings_phase = [&]() -> Result<void> {
    auto moved = init::migrate_legacy_config_folder(roaming->string());
    if (!moved) return moved.take_error();
    storage_dir = utils::get_storage_dir();
    auto path = config::config_path(storage_dir);
    auto loaded = config::load_or_replace_config(path);
    if (!loaded) return loaded.take_error();
    manager = std::make_shared<config::ConfigManager>(path, std::move(*loaded));
    auto settings = manager->get();
    if (!settings) return settings.take_error();
    init::apply_wayland_compat(settings->wayland_compat);
    return {};
  };
  if (auto r = settings_phase(); !r) {
    std::printf("[init] Error during initialization: %s\n", r.error().display().c_str());
    return 1;
  }
  std::printf("[init] Initialization successful\n");
  std::fflush(stdout);

  auto settings = manager->get();
  if (!settings) {
    std::printf("[init] Error while loading stream-server setting: %s\n", settings.error().display().c_str());
    return 1;
  }
  bool audio_stream_server = settings->audio_stream_server;

  std::shared_ptr<shell::ReplyBodies> reply_bodies;
  AssetOrigin assets = start_asset_origin(reply_bodies);
  shell::ShellOptions options;
  options.automation = automation_requested();
  options.asset_origin = assets.origin;
  options.asset_base = assets.base;
  options.reply_bodies = std::move(reply_bodies);

  shell::PluginRegistry registry;
  auto chain = app::register_plugin_chain(
      registry, {manager, args, program_path, storage_dir.string(), audio_stream_server, assets.allow});
  if (!chain) {
    std::fprintf(stderr, "%s\n", chain.error().display().c_str());
    return 1;
  }

  std::optional<Result<shell::AppContext>> context;
  if (!init::run_on_thread_with_stack([&] { context.emplace(shell::build_app_context()); })) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 1;
  }
  if (!*context) {
    std::fprintf(stderr, "The Orvale shell's generated application context failed during its creation: %s\n",
                 context->error().display().c_str());
    return 101;
  }

  shell::Shell app(std::move(context->value()), std::move(registry), options);
  const int code = app.run(create_main_window);
  // The log outputs point into the application, which ends here; later lines from worker threads
  // must find no sink rather than a destroyed one.
  log::set_sink({});
  return end_process(code);
}
