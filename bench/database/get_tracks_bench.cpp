// DB::get_tracks with long id lists (a big playlist opened in the interface): the ids of stored tracks
// in a shuffled order, with some repeats and some unknown ids, timed from the call to the ordered
// Track list.
//
//   bench_get_tracks [stored tracks=20000] [runs=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "libs/database/db.h"

using namespace orvale;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string id_of(int i) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-1c2d-3e4f-8a9b-%012d", i, i);
  return id;
}

Track track(int i) {
  Track t;
  t.id = id_of(i);
  t.path = "/home/user/Music/Album " + std::to_string(i / 12) + "/" + std::to_string(i) + ".flac";
  t.title = "Some Song Title " + std::to_string(i);
  t.album = "Album " + std::to_string(i / 12);
  t.album_artist = "Artist";
  t.artists = {"Artist"};
  t.genres = {"Rock"};
  t.duration = 200;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int stored = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto dir = std::filesystem::temp_directory_path() / "orvale-bench-get-tracks";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  auto opened = database::DB::open(dir / "orvale.db");
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().display().c_str());
    return 1;
  }
  auto& db = **opened;
  std::vector<Track> tracks;
  for (int i = 0; i < stored; ++i) tracks.push_back(track(i));
  if (auto r = db.insert_tracks(tracks); !r) {
    std::fprintf(stderr, "insert failed: %s\n", r.error().display().c_str());
    return 1;
  }

  std::mt19937 random(42);
  std::printf("stored tracks: %d, runs: %d\n", stored, runs);
  for (const int n : {1000, 4000, 8000, 12000, 16000, 16383}) {
    // Mostly stored ids, one in 50 unknown, one in 20 a repeat of an earlier entry.
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      if (i % 50 == 49)
        ids.push_back("unknown-" + std::to_string(i));
      else if (i % 20 == 19)
        ids.push_back(ids[random() % ids.size()]);
      else
        ids.push_back(id_of(static_cast<int>(random() % static_cast<unsigned>(stored))));
    }
    // The first run prepares the statement; later runs may find it in the connection's cache.
    double first = 0, best = 1e300;
    std::size_t found = 0;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      auto result = db.get_tracks(ids);
      const double ms = ms_since(start);
      if (r == 0) first = ms;
      best = std::min(best, ms);
      if (!result) {
        std::fprintf(stderr, "get_tracks failed: %s\n", result.error().display().c_str());
        return 1;
      }
      found = result->size();
    }
    std::printf("%6d ids -> %6zu tracks: first %8.1f ms, best %8.1f ms\n", n, found, first, best);
  }
  opened->reset();
  std::filesystem::remove_all(dir);
  return 0;
}
