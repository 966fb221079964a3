// get_all_tracks over 100,000 stored tracks, from the query to the finished JSON text, next to the
// sqlite3 shell printing the same rows as JSON from the same file.
//
//   bench_get_all_tracks [track count] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <future>

#include "libs/database/db_state.h"
#include "libs/track/track.h"
#include "plugins/db/database_plugin.h"
#include "support/fake_host.h"

using namespace orvale;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<Track> library(int count) {
  static const char* genres[] = {"Rock", "Pop", "Jazz", "Electronic", "Classical", "Hip-Hop"};
  std::vector<Track> tracks;
  tracks.reserve(count);
  for (int i = 0; i < count; ++i) {
    const int album = i / 12;
    Track t;
    char id[40];
    std::snprintf(id, sizeof id, "%08x-1c2d-3e4f-8a9b-%012d", i, i);
    t.id = id;
    t.path = "/home/user/Music/Artist " + std::to_string(album / 8) + "/Album " + std::to_string(album) + "/" +
             std::to_string(i % 12 + 1) + " - Some Song Title " + std::to_string(i) + ".flac";
    t.title = "Some Song Title " + std::to_string(i);
    t.album = "Album Name Number " + std::to_string(album);
    t.album_artist = "Artist " + std::to_string(album / 8);
    t.artists = {t.album_artist, "Featured Guest " + std::to_string(i % 50)};
    t.genres = {genres[album % 6]};
    t.year = static_cast<std::uint16_t>(1960 + album % 60);
    t.duration = 120 + i % 300;
    t.track_no = i % 12 + 1;
    t.track_of = 12;
    t.disk_no = 1;
    t.disk_of = 1;
    t.is_compilation = album % 17 == 0;
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// One call of the command, as the shell makes it; gives the reply's text.
std::string call_get_all_tracks(const ipc::Plugin& plugin, ipc::Host& host) {
  std::promise<ipc::Reply> reply;
  ipc::CommandContext ctx;
  ctx.command = "get_all_tracks";
  ctx.args = Json::object();
  ctx.host = &host;
  ctx.respond = [&reply](ipc::Reply r) { reply.set_value(std::move(r)); };
  plugin.commands.at("get_all_tracks")(std::move(ctx));
  auto r = reply.get_future().get();
  if (!r.ok) {
    std::fprintf(stderr, "get_all_tracks failed: %s\n", r.body.c_str());
    std::exit(1);
  }
  return std::string(r.text());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const auto dir = std::filesystem::temp_directory_path() / "orvale-bench-db";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto file = dir / "orvale.db";

  auto opened = database::DBState::open(file);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().display().c_str());
    return 1;
  }
  auto state = *opened;
  auto inserted = state->submit([&](database::DB& db) { return db.insert_tracks(library(count)); }).get();
  if (!inserted) {
    std::fprintf(stderr, "insert failed: %s\n", inserted.error().display().c_str());
    return 1;
  }
  if (auto checkpoint = state->submit([](database::DB& db) { return db.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"); }).get(); !checkpoint) {
    std::fprintf(stderr, "checkpoint failed: %s\n", checkpoint.error().display().c_str());
    return 1;
  }

  orvale::testing::FakeHost host;
  host.registry.manage(state);
  const auto plugin = plugins::db::make_database_plugin({});
  std::vector<double> ours, shell, query_only;
  std::size_t json_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    auto tracks = state->submit([](database::DB& db) { return db.get_all_tracks(); }).get();
    query_only.push_back(ms_since(start));

    start = Clock::now();
    std::string json = call_get_all_tracks(plugin, host);
    ours.push_back(ms_since(start));
    json_bytes = json.size();

    const std::string command = "sqlite3 -json '" + file.string() + "' 'SELECT * FROM tracks' > /dev/null";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "sqlite3 failed\n");
      return 1;
    }
    shell.push_back(ms_since(start));
  }
  std::printf("tracks: %d, JSON: %zu bytes, runs: %d\n", count, json_bytes, runs);
  std::printf("command get_all_tracks:     median %.1f ms (best %.1f)\n", median(ours),
              *std::min_element(ours.begin(), ours.end()));
  std::printf("  (the query to Track records alone: median %.1f ms)\n", median(query_only));
  std::printf("sqlite3 -json:              median %.1f ms (best %.1f)\n", median(shell),
              *std::min_element(shell.begin(), shell.end()));
  std::printf("ratio (median): %.2f\n", median(ours) / median(shell));
  state.reset();
  if (!std::getenv("ORVALE_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
