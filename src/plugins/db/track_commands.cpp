/*
 * Registers the track, artist and compilation commands. Each one parses its arguments, runs a
 * database call through run_read_on_database or run_on_database, and turns the value into a JSON
 * reply. get_all_tracks instead hands the request to the shared LibraryAnswer. Track lists go
 * through write_tracks and album groups through write_groups, so commands returning the same type
 * answer in the same shape.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/database/album_group.h"
#include "libs/track/track.h"
#include "plugins/db/command_support.h"
#include "plugins/db/commands.h"
#include "plugins/db/library_answer.h"

namespace orvale::plugins::db {
namespace {

using database::DB;
using ipc::CommandContext;
using ipc::Reply;
using Ids = std::vector<std::string>;

Reply write_tracks(std::vector<Track>& tracks) { return Reply::json_text(tracks_to_json_text(tracks)); }

Reply write_groups(std::vector<AlbumGroup>& groups) { return Reply::json_text(serialize_album_groups(groups)); }

}  // namespace

// The LibraryAnswer is held by shared_ptr and copied into the get_all_tracks handler, so the
// handler keeps it alive and every call reaches the same instance.
void add_track_commands(ipc::Plugin& plugin, std::shared_ptr<LibraryAnswer> library) {
  auto& c = plugin.commands;

  c["get_all_tracks"] = [library](CommandContext ctx) {
    database_command(ctx, [&](auto state) { library->answer(state, ctx.respond); });
  };

  c["get_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto ids = ctx.arguments().required<Ids>("ids");
      run_read_on_database(
          state, ctx.respond, [ids = std::move(ids)](DB& db) { return db.get_tracks(ids); }, write_tracks);
    });
  };

  c["get_track"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto id = ctx.arguments().required<std::string>("id");
      run_read_on_database(
          state, ctx.respond, [id = std::move(id)](DB& db) { return db.get_track(id); },
          [](std::optional<Track>& track) {
            // An id with no track answers null rather than an error.
            return track ? Reply::json_text(track_to_json_text(*track)) : Reply::null();
          });
    });
  };

  c["update_track"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto track = ctx.arguments().required<Track>("track");
      // The reply is built from the Track that update_track returns, not from the one sent, so the
      // client sees the stored values.
      run_on_database(
          state, ctx.respond, [track = std::move(track)](DB& db) { return db.update_track(track); },
          [](Track& stored) { return Reply::json_text(track_to_json_text(stored)); });
    });
  };

  c["remove_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto ids = ctx.arguments().required<Ids>("ids");
      // unit drops remove_tracks' value, so success answers null.
      run_on_database(
          state, ctx.respond, [ids = std::move(ids)](DB& db) { return unit(db.remove_tracks(ids)); }, write_null);
    });
  };

  c["get_artists"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_read_on_database(
          state, ctx.respond, [](DB& db) { return db.get_artists(); },
          [](std::vector<std::string>& names) { return Reply::json_text(string_list_to_json_text(names)); });
    });
  };

  c["get_artist_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto artist = ctx.arguments().required<std::string>("artist");
      // One artist's tracks come back as album groups through write_groups, the same form
      // get_compilation_albums uses.
      run_read_on_database(
          state, ctx.respond, [artist = std::move(artist)](DB& db) { return db.get_artist_tracks(artist); },
          write_groups);
    });
  };

  c["get_compilation_albums"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_read_on_database(
          state, ctx.respond, [](DB& db) { return db.get_compilation_albums(); }, write_groups);
    });
  };

  c["has_compilations"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      // The flag is sent as the bare JSON literal true or false.
      run_read_on_database(
          state, ctx.respond, [](DB& db) { return db.has_compilations(); },
          [](bool& any) { return Reply::json_text(any ? "true" : "false"); });
    });
  };
}

}  // namespace orvale::plugins::db
