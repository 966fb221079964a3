// The `database` plugin: the library's commands over tracks, album artists, compilation albums and
// playlists, and the setup hook that opens orvale.db in the background.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "libs/error/app_error.h"
#include "libs/ipc/host.h"
#include "libs/ipc/plugin.h"
#include "plugins/db/reset_settings.h"

namespace orvale::plugins::db {

// What the fatal path needs of the shell: a blocking error dialog and the program's end. The shell
// implements it; tests use a fake. Both are called from a worker thread, never the event-loop thread.
class FatalErrorUi {
 public:
  enum class Answer { ResetSettings, Exit };
  virtual ~FatalErrorUi() = default;
  // Shows a modal error dialog without a parent window, titled `title`, with the buttons
  // "Reset settings" (the affirmative one) and "Exit", and waits for the answer; closing it is Exit.
  // When the shell's dialogs are not available yet, it waits until they are.
  virtual Answer ask(const std::string& title, const std::string& message) = 0;
  // Shows a modal error message box titled `title` with an OK button and waits until it is closed.
  virtual void tell(const std::string& title, const std::string& message) = 0;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
};

struct DatabasePluginConfig {
  std::filesystem::path storage_dir;  // get_storage_dir(): holds orvale.db
  std::string site_domain;            // the maker's web site, named in the fatal dialog
  std::shared_ptr<FatalErrorUi> fatal_ui;
  RenameFunction rename = system_rename;  // how "Reset settings" moves files
  LstatFunction lstat = system_lstat;     // and how it looks at a name
};

// Sent to the page once the background open has made DBState managed: a page whose calls were refused
// meanwhile waits for it instead of asking again and again.
inline constexpr std::string_view kDatabaseReadyEvent = "DatabaseReady";

// The plugin "database" with its 18 commands. Its setup hook starts init_database on the async runtime
// and returns at once; DBState becomes managed state once the open has finished.
ipc::Plugin make_database_plugin(DatabasePluginConfig config);

// The background open: opens storage_dir/orvale.db and runs the migrations, then manages DBState in
// `host` and sends kDatabaseReadyEvent; on failure takes the fatal path. Blocks the calling thread until done.
void init_database(ipc::Host& host, const DatabasePluginConfig& config);

// The fatal path: logs the error, asks through the dialog whether to reset the settings (the storage
// folder, or what it holds, moved aside, so the next start begins afresh; where something cannot move,
// the user is told), then ends the program with exit code 1.
void handle_fatal_error(const AppError& error, const DatabasePluginConfig& config);

// The fatal dialog's message for `error`.
std::string fatal_error_message(const AppError& error, const std::string& site_domain);

}  // namespace orvale::plugins::db
