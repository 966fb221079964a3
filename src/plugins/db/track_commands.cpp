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

namespace orvale::plugins::db {
namespace {

using database::DB;
using ipc::CommandContext;
using ipc::Reply;
using Ids = std::vector<std::string>;

Reply write_tracks(std::vector<Track>& tracks) { return Reply::json_text(tracks_to_json_text(tracks)); }

// The answer of get_all_tracks. The whole library is a large reply, so its JSON text is written in
// pieces on the async runtime while the database thread goes on reading; the pieces are joined in
// order once the last is written. The database thread itself never writes JSON.
class LibraryReply : public std::enable_shared_from_this<LibraryReply> {
 public:
  explicit LibraryReply(ipc::Respond respond) : respond_(std::move(respond)) {}

  // Called on the database thread for each batch, in row order.
  void add(std::vector<Track> batch) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = parts_.size();
      parts_.emplace_back();
      ++pending_;
    }
    auto tracks = std::make_shared<std::vector<Track>>(std::move(batch));
    runtime::spawn([self = shared_from_this(), index, tracks] {
      std::string text;
      text.reserve(tracks->size() * 400);
      for (std::size_t i = 0; i < tracks->size(); ++i) {
        if (i) text += ',';
        serialize_track(text, (*tracks)[i]);
      }
      self->piece_done(index, std::move(text));
    });
  }

  // Called once the reading has ended, with its outcome.
  void read_done(Result<void> outcome) {
    std::lock_guard lock(mutex_);
    if (!outcome) error_ = outcome.take_error();
    finish_one_locked();
  }

 private:
  void piece_done(std::size_t index, std::string text) {
    std::lock_guard lock(mutex_);
    parts_[index] = std::move(text);
    finish_one_locked();
  }

  void finish_one_locked() {
    if (--pending_ > 0) return;
    runtime::spawn([self = shared_from_this()] { self->answer(); });
  }

  void answer() {
    if (error_) {
      respond_(Reply::error(error_->display()));
      return;
    }
    std::size_t size = 2 + parts_.size();
    for (const auto& part : parts_) size += part.size();
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (i) out += ',';
      out += parts_[i];
      std::string().swap(parts_[i]);
    }
    out += ']';
    respond_(Reply::json_text(std::move(out)));
  }

  ipc::Respond respond_;
  std::mutex mutex_;
  std::vector<std::string> parts_;
  std::size_t pending_ = 1;  // the reading itself
  std::optional<AppError> error_;
};

Reply write_groups(std::vector<AlbumGroup>& groups) { return Reply::json_text(serialize_album_groups(groups)); }

}  // namespace

void add_track_commands(ipc::Plugin& plugin) {
  auto& c = plugin.commands;

  c["get_all_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto reply = std::make_shared<LibraryReply>(ctx.respond);
      state->post([reply](DB& db) {
        constexpr std::size_t kBatch = 2048;
        reply->read_done(db.for_each_track_batch(kBatch, [&](std::vector<Track> batch) { reply->add(std::move(batch)); }));
      });
    });
  };

  c["get_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto ids = ctx.arguments().required<Ids>("ids");
      run_on_database(state, ctx.respond, [ids = std::move(ids)](DB& db) { return db.get_tracks(ids); },
                      write_tracks);
    });
  };

  c["get_track"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto id = ctx.arguments().required<std::string>("id");
      run_on_database(state, ctx.respond, [id = std::move(id)](DB& db) { return db.get_track(id); },
                      [](std::optional<Track>& track) {
                        return track ? Reply::json_text(track_to_json_text(*track)) : Reply::null();
                      });
    });
  };

  c["update_track"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto track = ctx.arguments().required<Track>("track");
      run_on_database(state, ctx.respond, [track = std::move(track)](DB& db) { return db.update_track(track); },
                      [](Track& stored) { return Reply::json_text(track_to_json_text(stored)); });
    });
  };

  c["remove_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto ids = ctx.arguments().required<Ids>("ids");
      run_on_database(state, ctx.respond, [ids = std::move(ids)](DB& db) { return unit(db.remove_tracks(ids)); },
                      write_null);
    });
  };

  c["get_artists"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_on_database(state, ctx.respond, [](DB& db) { return db.get_artists(); },
                      [](std::vector<std::string>& names) { return Reply::json_text(string_list_to_json_text(names)); });
    });
  };

  c["get_artist_tracks"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      auto artist = ctx.arguments().required<std::string>("artist");
      run_on_database(state, ctx.respond,
                      [artist = std::move(artist)](DB& db) { return db.get_artist_tracks(artist); }, write_groups);
    });
  };

  c["get_compilation_albums"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_on_database(state, ctx.respond, [](DB& db) { return db.get_compilation_albums(); }, write_groups);
    });
  };

  c["has_compilations"] = [](CommandContext ctx) {
    database_command(ctx, [&](auto state) {
      run_on_database(state, ctx.respond, [](DB& db) { return db.has_compilations(); },
                      [](bool& any) { return Reply::json_text(any ? "true" : "false"); });
    });
  };
}

}  // namespace orvale::plugins::db
