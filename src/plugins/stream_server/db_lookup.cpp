#include "libs/database/db_state.h"
#include "plugins/stream_server/stream_server.h"

namespace orvale::plugins::stream_server {

TrackLookup db_track_lookup(ipc::Host& host) {
  ipc::StateRegistry* registry = &host.state();
  return [registry](std::string track_id, std::function<void(TrackPathLookup)> done) {
    auto state = database::find_db_state(*registry);
    if (!state) {
      done({TrackPathLookup::Outcome::StoreNotReady, {}});
      return;
    }
    // The lookup is the whole job: the file work after it runs without holding the database.
    state->post([id = std::move(track_id)](database::DB& db) { return db.get_track(id); },
                [done = std::move(done)](Result<std::optional<Track>> result) {
                  if (!result) return done({TrackPathLookup::Outcome::StoreFailed, {}});
                  if (!*result) return done({TrackPathLookup::Outcome::NoTrack, {}});
                  done({TrackPathLookup::Outcome::Found, std::move((*result)->path)});
                });
  };
}

}  // namespace orvale::plugins::stream_server
