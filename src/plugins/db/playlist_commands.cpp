/*
 * Registers the playlist commands on a plugin's command table. Each command reads its arguments
 * from the context and hands a database call to a helper: run_read_on_database for listing and
 * fetching, run_on_database for creating, renaming, setting tracks, deleting and resetting. A
 * writer function then turns the call's value into a reply. Commands that return one playlist
 * share write_playlist, and those with nothing to return answer through write_null.
 */
#include <optional>
#include <string>
#include <vector>

#include "libs/database/playlist.h"
#include "libs/log/log.h"
#include "plugins/db/command_support.h"
#include "plugins/db/commands.h"

namespace orvale::plugins::db {
namespace {

using database::DB;
using ipc::CommandContext;
using ipc::Reply;
using Ids = std::vector<std::string>;

// Every command that answers with a single playlist uses this writer, so fetch, create, rename and
// set-tracks all send the same JSON shape.
Reply write_playlist(Playlist& playlist) { return Reply::json_text(playlist_to_json_text(playlist)); }

}  // namespace

void add_playlist_commands(ipc::Plugin& plugin) {
  auto& c = plugin.commands;

  c["get_all_playlists"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_read_on_database(
          state, ctx.respond, [](DB& db) { return db.get_all_playlists(); },
          [](std::vector<Playlist>& list) { return Reply::json_text(playlists_to_json_text(list)); });
    });
  };

  c["get_playlist"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      // The id is read before the database call and moved into its lambda, which then owns its own
      // copy.
      auto id = ctx.arguments().required<std::string>("id");
      run_read_on_database(
          state, ctx.respond,
          [id = std::move(id)](DB& db) -> Result<Playlist> {
            // The lookup yields a failure, an empty value or a playlist. A failure is passed on,
            // and an empty value becomes playlist_not_found, so an unknown id answers with an
            // error rather than null, unlike get_track.
            auto found = db.get_playlist(id);
            if (!found) return found.take_error();
            if (!*found) return AppError::playlist_not_found();
            return std::move(**found);
          },
          write_playlist);
    });
  };

  c["create_playlist"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto args = ctx.arguments();
      auto name = args.required<std::string>("name");
      auto ids = args.required<Ids>("ids");
      // importPath may be left out, unlike name and ids, which are required.
      auto import_path = args.optional<std::string>("importPath");
      run_on_database(
          state, ctx.respond,
          [name = std::move(name), ids = std::move(ids), import_path = std::move(import_path)](DB& db) {
            return db.insert_playlist(name, ids, import_path);
          },
          write_playlist);
    });
  };

  c["rename_playlist"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto args = ctx.arguments();
      auto id = args.required<std::string>("id");
      auto name = args.required<std::string>("name");
      run_on_database(
          state, ctx.respond,
          [id = std::move(id), name = std::move(name)](DB& db) { return db.rename_playlist(id, name); },
          write_playlist);
    });
  };

  c["set_playlist_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto args = ctx.arguments();
      auto id = args.required<std::string>("id");
      auto tracks = args.required<Ids>("tracks");
      run_on_database(
          state, ctx.respond,
          [id = std::move(id), tracks = std::move(tracks)](DB& db) { return db.set_playlist_tracks(id, tracks); },
          write_playlist);
    });
  };

  c["delete_playlist"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto id = ctx.arguments().required<std::string>("id");
      // unit drops delete_playlist's own value, so a successful delete answers null through
      // write_null.
      run_on_database(
          state, ctx.respond, [id = std::move(id)](DB& db) { return unit(db.delete_playlist(id)); }, write_null);
    });
  };

  c["reset"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      log::info("orvale::plugins::db", "Resetting DB...");
      run_on_database(
          state, ctx.respond, [](DB& db) { return unit(db.reset()); }, write_null);
    });
  };
}

}  // namespace orvale::plugins::db
