// Library scan benchmark (see run.sh):
//   bench_scan generate DIR COUNT   tagged files in mixed formats, 100 per album folder
//   bench_scan scan DIR DB          full scan into an empty database, then a rescan with nothing new
//   bench_scan taglib DIR           a plain TagLib read loop over the same files on one thread
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "libs/library/scan.h"
#include "libs/utils/extensions.h"
#include "libs/utils/walk.h"
#include "tags/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace orvale;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int generate(const fs::path& dir, int count) {
  static const char* formats[] = {"mp3", "flac", "ogg", "m4a", "opus", "aac", "wav", "3gp"};
  for (int i = 0; i < count; ++i) {
    fs::path folder = dir / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i / 100));
    fs::create_directories(folder);
    const std::string ext = formats[i % 8];
    auto props = orvale::testing::items(
        {{"ARTIST", {"Artist"}}, {"ALBUM", {"Album"}}, {"GENRE", {"Rock"}}, {"DATE", {"2001-02-03"}}});
    props.insert("TITLE", TagLib::StringList("Track " + std::to_string(i)));
    props.insert("TRACKNUMBER", TagLib::StringList(std::to_string(i % 100 + 1)));
    orvale::testing::make_tagged(folder / ("track " + std::to_string(i) + "." + ext), props, {}, 1.0);
  }
  std::printf("generated %d files in %s\n", count, dir.c_str());
  return 0;
}

int scan(const std::string& dir, const fs::path& db_file) {
  fs::remove(db_file);
  auto db = database::DB::open(db_file);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  const std::vector<std::string> folders = {dir};
  auto start = std::chrono::steady_clock::now();
  auto full = library::run_library_scan(**db, nullptr, folders, false);
  double full_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto again = library::run_library_scan(**db, nullptr, folders, false);
  double again_s = seconds_since(start);
  if (!full || !again) return std::fprintf(stderr, "scan failed\n"), 1;
  std::printf("full scan: %.3f s (%llu tracks, %llu failures)\n", full_s, (unsigned long long)full->track_count,
              (unsigned long long)full->track_failures);
  std::printf("no-change rescan: %.3f s (%llu tracks)\n", again_s, (unsigned long long)again->track_count);
  return 0;
}

int taglib_loop(const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  auto files = utils::scan_dir(dir, utils::SUPPORTED_EXTENSIONS);
  std::size_t read = 0;
  for (const auto& path : files) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!ref.isNull() && ref.tag()) {
      (void)ref.tag()->properties();
      ++read;
    }
  }
  std::printf("taglib one-thread loop: %.3f s (%zu of %zu files read; FileRef has no ADTS type)\n",
              seconds_since(start), read, files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::stoi(argv[3]));
  if (mode == "scan" && argc == 4) return scan(argv[2], argv[3]);
  if (mode == "taglib" && argc == 3) return taglib_loop(argv[2]);
  std::fprintf(stderr, "usage: bench_scan generate DIR COUNT | scan DIR DB | taglib DIR\n");
  return 2;
}
