#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "libs/database/db_state.h"
#include "plugins/stream_server/stream_server.h"

namespace orvale::plugins::stream_server {
namespace {

// The paths the store gave for recent ids, kept only while the database is unchanged: every request
// still takes the database in its turn (behind a scan or any command), but while no queued job has run
// since an answer was read, the same question gets the same answer without a statement. The player
// asks for the same few tracks again and again (one request per seek). Touched only while holding the
// database, so it needs no lock of its own.
struct PathMemo {
  static constexpr std::size_t kMaxEntries = 1024;
  std::uint64_t generation = std::numeric_limits<std::uint64_t>::max();
  std::unordered_map<std::string, std::string> paths;
};

using PathAnswer = Result<std::optional<std::string>>;

PathAnswer look_up_path(database::DB& db, const database::DBState& state, PathMemo& memo, const std::string& id) {
  if (memo.generation != state.generation()) {
    memo.paths.clear();
    memo.generation = state.generation();
  }
  if (auto it = memo.paths.find(id); it != memo.paths.end()) return std::optional<std::string>(it->second);
  auto track = db.get_track(id);
  if (!track) return track.take_error();
  if (!*track) return std::optional<std::string>();
  if (memo.paths.size() >= PathMemo::kMaxEntries) memo.paths.clear();
  memo.paths.emplace(id, (*track)->path);
  return std::optional<std::string>(std::move((*track)->path));
}

}  // namespace

TrackLookup db_track_lookup(ipc::Host& host) {
  ipc::StateRegistry* registry = &host.state();
  auto memo = std::make_shared<PathMemo>();
  return [registry, memo](std::string track_id, std::function<void(TrackPathLookup)> done) {
    auto state = database::find_db_state(*registry);
    if (!state) {
      done({TrackPathLookup::Outcome::StoreNotReady, {}});
      return;
    }
    // The lookup is the whole job: the file work after it runs without holding the database. An idle
    // database answers on this thread, saving two thread hand-offs per request.
    auto answer = std::make_shared<std::function<void(TrackPathLookup)>>(std::move(done));
    const bool taken = state->run_now_or_post(
        [state, memo, id = std::move(track_id)](database::DB& db) { return look_up_path(db, *state, *memo, id); },
        [answer](PathAnswer result) {
          if (!result) return (*answer)({TrackPathLookup::Outcome::StoreFailed, {}});
          if (!*result) return (*answer)({TrackPathLookup::Outcome::NoTrack, {}});
          (*answer)({TrackPathLookup::Outcome::Found, std::move(**result)});
        });
    // The database thread has ended (the program is closing): answered as a store that is not there,
    // so the connection does not wait for the process to end.
    if (!taken) (*answer)({TrackPathLookup::Outcome::StoreNotReady, {}});
  };
}

}  // namespace orvale::plugins::stream_server
