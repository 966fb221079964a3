#include "plugins/db/database_plugin.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "libs/database/db_state.h"
#include "libs/ipc/runtime.h"
#include "libs/log/log.h"
#include "libs/utils/text.h"
#include "plugins/db/commands.h"
#include "plugins/db/library_answer.h"
#include "plugins/db/library_commands.h"
#include "plugins/db/reset_settings.h"

namespace orvale::plugins::db {
namespace {

constexpr std::string_view kLogTarget = "orvale::plugins::db";

}  // namespace

std::string fatal_error_message(const AppError& error, const std::string& site_domain) {
  return "发生严重错误：\"" + error.display() + "\"。重置 Orvale 可能有助于解决问题。如果问题持续出现，请访问 " +
         site_domain + " 反馈。";
}

void handle_fatal_error(const AppError& error, const DatabasePluginConfig& config) {
  log::error("orvale::libs::error", "Something went terribly wrong: " + error.debug());
  if (!config.fatal_ui) std::quick_exit(1);  // no way to ask: end as the dialog's Exit would
  auto answer = config.fatal_ui->ask("Orvale", fatal_error_message(error, config.site_domain));
  std::error_code ec;
  if (answer == FatalErrorUi::Answer::ResetSettings &&
      std::filesystem::exists(std::filesystem::symlink_status(config.storage_dir, ec))) {
    // Moved aside, not deleted: the cause may clear by itself (a lock, a full disk), and the library
    // and playlists stay there for the user to take back.
    const auto outcome =
        move_storage_aside(config.storage_dir, std::chrono::system_clock::now(), config.rename, config.lstat);
    if (outcome.kind == ResetOutcome::Kind::Incomplete) {
      log::error("orvale::libs::error", "Failed to reset settings: " + outcome.error);
      // Without a word the next start would show the same dialog, with no way forward.
      config.fatal_ui->tell("Orvale", reset_left_message(outcome, config.storage_dir));
    } else if (outcome.kind == ResetOutcome::Kind::MostMoved) {
      log::warn("orvale::libs::error",
                "Reset settings: done, but some entries stayed where they were: " + outcome.error);
      // what stayed is the user's to move or keep
      config.fatal_ui->tell("Orvale", reset_left_message(outcome, config.storage_dir));
    }
  }
  config.fatal_ui->exit(1);
}

namespace {

// Opens orvale.db and runs the migrations; on failure takes the fatal path and gives null.
std::shared_ptr<DBState> open_library_database(const DatabasePluginConfig& config) {
  const auto file = config.storage_dir / "orvale.db";
  log::info(kLogTarget, "Opening connection to database: " + utils::path_to_text(file));
  auto state = DBState::open(file);
  if (!state) {
    handle_fatal_error(state.error(), config);
    return nullptr;
  }
  return std::move(*state);
}

// Where the background open hands its state: the host, until the program's end lets go of it, so an
// open that finishes while the program closes never reaches a host that is gone.
struct OpenTarget {
  std::mutex mutex;
  ipc::Host* host = nullptr;
};

}  // namespace

void init_database(ipc::Host& host, const DatabasePluginConfig& config) {
  if (auto state = open_library_database(config)) {
    host.state().manage(std::move(state));
    host.emit(kDatabaseReadyEvent, nullptr);
  }
}

ipc::Plugin make_database_plugin(DatabasePluginConfig config) {
  ipc::Plugin plugin;
  plugin.name = "database";
  auto library = std::make_shared<LibraryAnswer>();
  add_track_commands(plugin, library);
  add_playlist_commands(plugin);
  add_library_commands(plugin, config.storage_dir);
  auto target = std::make_shared<OpenTarget>();
  plugin.setup = [config = std::move(config), target, library](ipc::Host& host) {
    {
      std::lock_guard lock(target->mutex);
      target->host = &host;
    }
    runtime::spawn([target, config, library] {
      auto state = open_library_database(config);
      if (!state) return;
      std::unique_lock lock(target->mutex);
      if (target->host) {
        target->host->state().manage(state);
        // a page refused meanwhile waits for this word instead of asking again and again
        target->host->emit(kDatabaseReadyEvent, nullptr);
        lock.unlock();
        // the page asks for the whole library first of all: have it read by then
        library->prefetch(state);
        return;
      }
      lock.unlock();
      log::info(kLogTarget, "The database opened while the program was closing: closed again");
    });
  };
  // The program's end: a running scan stops between files, the queued jobs run, and the database
  // thread ends before the shell lets go of the events and windows the scan reports to.
  plugin.on_exit = [target](ipc::Host& host) {
    {
      std::lock_guard lock(target->mutex);
      target->host = nullptr;
    }
    if (auto state = host.state().get<DBState>()) state->shut_down();
  };
  return plugin;
}

}  // namespace orvale::plugins::db
