// A stream server over an in-memory track table, for the tests of the stream route.
#pragma once

#include <map>
#include <mutex>

#include "http/test_client.h"
#include "libs/http/form.h"
#include "plugins/stream_server/stream_server.h"

namespace orvale::plugins::stream_server::testing {

using namespace orvale::http::testing;

// Track id -> path; ids "store-failure" and "not-ready" answer as their names say.
struct FakeLibrary {
  std::mutex mutex;
  std::map<std::string, std::string> paths;
  bool ready = true;

  void add(const std::string& id, const std::string& path) {
    std::lock_guard lock(mutex);
    paths[id] = path;
  }

  TrackLookup lookup() {
    return [this](std::string id, std::function<void(TrackPathLookup)> done) {
      std::unique_lock lock(mutex);
      if (!ready) return done({TrackPathLookup::Outcome::StoreNotReady, {}});
      if (id == "store-failure") return done({TrackPathLookup::Outcome::StoreFailed, {}});
      auto it = paths.find(id);
      if (it == paths.end()) return done({TrackPathLookup::Outcome::NoTrack, {}});
      std::string path = it->second;
      lock.unlock();
      done({TrackPathLookup::Outcome::Found, path});
    };
  }
};

// "/stream?track_id=" + the encoded id, on the server's origin.
inline std::string stream_target(const RunningServer& s, const std::string& id) {
  return s.target("/stream?track_id=" + http::percent_encode(id));
}

}  // namespace orvale::plugins::stream_server::testing
