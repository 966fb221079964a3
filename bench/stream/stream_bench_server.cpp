// Serves one file as a library track through the real stream route (database lookup included) and
// prints the track's URL; runs until killed. Used by run.sh.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "libs/database/db_state.h"
#include "libs/http/server.h"
#include "libs/ipc/runtime.h"
#include "plugins/stream_server/stream_server.h"

namespace {

class BenchHost : public orvale::ipc::Host {
 public:
  void emit(std::string_view, const orvale::Json&) override {}
  void emit_to(std::string_view, std::string_view, const orvale::Json&) override {}
  bool has_window(std::string_view) override { return false; }
  orvale::ipc::StateRegistry& state() override { return registry; }
  orvale::ipc::StateRegistry registry;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orvale;
  if (argc != 3) {
    std::cerr << "usage: stream_bench_server AUDIO_FILE DATABASE_FILE\n";
    return 2;
  }
  auto state = database::DBState::open(argv[2]);
  if (!state) {
    std::cerr << state.error().display() << "\n";
    return 1;
  }
  Track track;
  track.id = "bench";
  track.path = std::filesystem::absolute(argv[1]).string();
  if (!(*state)->submit([&](database::DB& db) { return db.insert_tracks({track}); }).get()) return 1;
  BenchHost host;
  host.registry.manage(*state);

  auto bound = http::bind_loopback();
  if (bound.error) return 1;
  // BENCH_NO_STORE=1 answers lookups at once, to tell the store's share of the cost from the server's.
  plugins::stream_server::TrackLookup lookup = plugins::stream_server::db_track_lookup(host);
  if (std::getenv("BENCH_NO_STORE") != nullptr) {
    lookup = [path = track.path](std::string, std::function<void(plugins::stream_server::TrackPathLookup)> done) {
      done({plugins::stream_server::TrackPathLookup::Outcome::Found, path});
    };
  }
  auto server = http::Server::start(http::server_executors(), std::move(bound.listener), http::random_token(),
                                    plugins::stream_server::stream_router(std::move(lookup)));
  if (!server) return 1;
  std::printf("%s/stream?track_id=bench\n", (*server)->base_url().c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
