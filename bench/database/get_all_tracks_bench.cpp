// get_all_tracks over 100,000 stored tracks, from the call to the finished JSON text, next to the
// sqlite3 shell printing the same rows as JSON from the same file. The command keeps its text until
// something may have changed the library, so each run first posts an empty job that counts as a
// write: every timed call reads the table afresh. Beside it, for where the time goes: stepping the
// statement alone (each column's value fetched, nothing made of it), and reading the rows into Track
// records (DB::get_all_tracks, what the command did before it wrote the text straight from the rows).
// Last, `parallel` calls made at once after a write (as a page asking many times over): the time until
// the last is answered and the process's peak resident memory meanwhile, the replies held until then
// as the shell holds them until the page has fetched them.
//
//   bench_get_all_tracks [track count] [runs] [parallel=100]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include <future>

#include <sqlite3.h>

#include "libs/database/db_state.h"
#include "libs/track/track.h"
#include "plugins/db/database_plugin.h"
#include "shell/core/reply_bodies.h"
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

// One call of the command, as the shell makes it; gives the reply's text (not a copy).
std::shared_ptr<const std::string> call_get_all_tracks(const ipc::Plugin& plugin, ipc::Host& host) {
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
  return r.take_shared();
}

// Every row stepped and each column's value fetched as the writer fetches it; nothing else.
std::size_t step_only(database::DB& db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.connection().raw(), "SELECT * FROM tracks", -1, &st, nullptr);
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        sqlite3_column_text(st, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      } else {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c) & 1);
      }
    }
  }
  sqlite3_finalize(st);
  return bytes;
}

// VmRSS or VmHWM of this process, in MiB.
double memory_mib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  double kib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') kib = std::atof(line + length + 1);
  std::fclose(f);
  return kib / 1024;
}

// `n` calls made at once; gives the time until the last answered. The replies are held until then.
double parallel_calls(const ipc::Plugin& plugin, ipc::Host& host, int n) {
  std::mutex mutex;
  std::condition_variable all_in;
  std::vector<ipc::Reply> replies;
  replies.reserve(static_cast<std::size_t>(n));
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    ipc::CommandContext ctx;
    ctx.command = "get_all_tracks";
    ctx.args = Json::object();
    ctx.host = &host;
    ctx.respond = [&](ipc::Reply r) {
      std::lock_guard lock(mutex);
      replies.push_back(std::move(r));
      all_in.notify_all();
    };
    plugin.commands.at("get_all_tracks")(std::move(ctx));
  }
  std::unique_lock lock(mutex);
  all_in.wait(lock, [&] { return replies.size() == static_cast<std::size_t>(n); });
  const double ms = ms_since(start);
  for (const auto& r : replies) {
    if (!r.ok) {
      std::fprintf(stderr, "get_all_tracks failed: %s\n", r.body.c_str());
      std::exit(1);
    }
  }
  return ms;
}

void print_times(const char* what, const std::vector<double>& times) {
  std::printf("%-34s median %6.1f ms (best %6.1f)\n", what, median(times),
              *std::min_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 100;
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
  if (auto checkpoint =
          state->submit([](database::DB& db) { return db.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"); })
              .get();
      !checkpoint) {
    std::fprintf(stderr, "checkpoint failed: %s\n", checkpoint.error().display().c_str());
    return 1;
  }

  orvale::testing::FakeHost host;
  host.registry.manage(state);
  const auto plugin = plugins::db::make_database_plugin({});
  std::vector<double> ours, shell, stepping, records;
  std::size_t json_bytes = 0;
  std::shared_ptr<const std::string> text;
  for (int r = 0; r < runs; ++r) {
    // counts as a write: the call below cannot be answered by a kept text
    state->submit([](database::DB&) { return 0; }).get();
    auto start = Clock::now();
    text = call_get_all_tracks(plugin, host);
    json_bytes = text->size();
    ours.push_back(ms_since(start));

    const std::string command = "sqlite3 -json '" + file.string() + "' 'SELECT * FROM tracks' > /dev/null";
    start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "sqlite3 failed\n");
      return 1;
    }
    shell.push_back(ms_since(start));

    start = Clock::now();
    state->submit([](database::DB& db) { return step_only(db); }).get();
    stepping.push_back(ms_since(start));

    start = Clock::now();
    state->submit([](database::DB& db) { return db.get_all_tracks().ok(); }).get();
    records.push_back(ms_since(start));
  }
  std::printf("tracks: %d, JSON: %zu bytes, runs: %d\n", count, json_bytes, runs);
  print_times("command get_all_tracks (fresh read)", ours);
  print_times("sqlite3 -json", shell);
  print_times("  stepping alone", stepping);
  print_times("  rows into Track records", records);
  std::printf("ratio (median): %.2f\n", median(ours) / median(shell));

  // What the loopback origin makes of that text for the page: one gzip file, or the parts it sends a
  // library in (cut at track boundaries, compressed in parallel).
  const std::string& json = *text;
  const std::size_t parts = shell::ReplyBodies::part_count(json);
  std::vector<double> whole, cut, in_parts;
  std::size_t whole_bytes = 0, parts_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    whole_bytes = shell::ReplyBodies::gzip_file(json)->size();
    whole.push_back(ms_since(start));
    start = Clock::now();
    const auto pieces = shell::ReplyBodies::split_array(json, parts);
    cut.push_back(ms_since(start));
    start = Clock::now();
    const auto files = shell::ReplyBodies::gzip_parts(json, parts);
    in_parts.push_back(ms_since(start));
    parts_bytes = 0;
    for (const auto& f : files) parts_bytes += f->size();
  }
  std::printf("gzip file: %zu bytes; in %zu parts: %zu bytes\n", whole_bytes, parts, parts_bytes);
  print_times("one gzip file", whole);
  print_times("  cut into parts alone", cut);
  print_times("in parts (cut, compressed in parallel)", in_parts);

  if (parallel > 0) {
    state->submit([](database::DB&) { return 0; }).get();
    // the peak from here on (writing 5 to clear_refs resets VmHWM to the present size)
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const double before = memory_mib("VmRSS");
    const double ms = parallel_calls(plugin, host, parallel);
    std::printf("%d parallel calls: all answered in %.1f ms; resident %.0f MiB before, peak %.0f MiB\n", parallel, ms,
                before, memory_mib("VmHWM"));
  }
  state.reset();
  if (!std::getenv("ORVALE_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
