// Library scan benchmark (see run.sh):
//   bench_scan generate DIR COUNT   tagged files in mixed formats, 100 per album folder
//   bench_scan scan DIR DB          full scan into an empty database, then a rescan with nothing new
//   bench_scan taglib DIR           a plain TagLib read loop over the same files on one thread
//   bench_scan cases DIR DB         a file beside a link to it, scanned then rescanned (the rescan must
//                                   count 0 tracks); three 2 GiB sparse files of zeros named .flac,
//                                   .ogg and .opus, scanned then rescanned (under 2 s in all)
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

// One scan of `folders` into `db`, timed, with its counts.
bool timed_scan(database::DB& db, const char* label, const std::vector<std::string>& folders, double& total) {
  const auto start = std::chrono::steady_clock::now();
  auto result = library::run_library_scan(db, nullptr, folders, false);
  const double took = seconds_since(start);
  total += took;
  if (!result) return std::fprintf(stderr, "%s failed: %s\n", label, result.error().display().c_str()), false;
  std::printf("%s: %.3f s (%llu tracks, %llu failures)\n", label, took, (unsigned long long)result->track_count,
              (unsigned long long)result->track_failures);
  return true;
}

int cases(const fs::path& dir, const fs::path& db_file) {
  fs::remove_all(dir);
  fs::create_directories(dir / "link");
  fs::create_directories(dir / "junk");
  orvale::testing::make_tagged(dir / "link" / "a.flac", orvale::testing::items({{"TITLE", {"a"}}}), {}, 1.0);
  fs::create_symlink(dir / "link" / "a.flac", dir / "link" / "link.flac");
  for (const char* name : {"zeros.flac", "zeros.ogg", "zeros.opus"})
    orvale::testing::write_sparse_file(dir / "junk" / name, "", std::uint64_t(2) << 30);
  double total = 0;
  for (const char* folder : {"link", "junk"}) {
    fs::remove(db_file);
    auto db = database::DB::open(db_file);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
    const std::vector<std::string> folders = {(dir / folder).string()};
    std::printf("== %s\n", folder);
    total = 0;
    if (!timed_scan(**db, "scan", folders, total) || !timed_scan(**db, "no-change rescan", folders, total)) return 1;
    std::printf("in all: %.3f s\n", total);
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::stoi(argv[3]));
  if (mode == "scan" && argc == 4) return scan(argv[2], argv[3]);
  if (mode == "taglib" && argc == 3) return taglib_loop(argv[2]);
  if (mode == "cases" && argc == 4) return cases(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bench_scan generate DIR COUNT | scan DIR DB | taglib DIR | cases DIR DB\n");
  return 2;
}
