#include "plugins/db/library_commands.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "libs/library/playlist_export.h"
#include "libs/library/scan.h"
#include "plugins/db/command_support.h"

namespace orvale::plugins::db {

using database::DB;
using ipc::CommandContext;
using ipc::Reply;

void add_library_commands(orvale::ipc::Plugin& plugin, const std::filesystem::path& storage_dir) {
  auto& c = plugin.commands;

  // The scan is one long job of the database thread: every other command waits behind it.
  c["scan_library"] = [storage_dir](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto import_paths = ctx.arguments().required<std::vector<std::string>>("importPaths");
      auto refresh = ctx.arguments().required<bool>("refresh");
      ipc::Host* host = ctx.host;
      // The program's end stops the scan between files (DBState::shut_down).
      run_on_database(
          state, ctx.respond,
          [host, import_paths = std::move(import_paths), refresh, stop = state->stop_token(), storage_dir](DB& db) {
            // The journal of reads under way lives in the storage folder, so that a file whose read took
            // the program down is known at the next start.
            return library::run_library_scan(db, host, import_paths, refresh, stop, TagReads{storage_dir});
          },
          [](library::ScanResult& result) { return Reply::value(library::scan_result_to_json(result)); });
    });
  };

  // Answers null once the dialog is started (or when no playlist has the id); the file is written
  // later by the dialog's callback, which reports nothing to the page.
  c["export_playlist"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto id = ctx.arguments().required<std::string>("id");
      ipc::Host* host = ctx.host;
      run_read_on_database(
          state, ctx.respond,
          [host, id = std::move(id)](DB& db) -> Result<std::monostate> {
            auto tracks = library::playlist_tracks_for_export(db, id);
            if (!tracks) return tracks.take_error();
            if (*tracks) {
              auto dialog = host ? host->state().get<library::SaveDialog>() : nullptr;
              library::start_playlist_export(dialog.get(), std::move(**tracks));
            }
            return std::monostate{};
          },
          write_null);
    });
  };
}

}  // namespace orvale::plugins::db
