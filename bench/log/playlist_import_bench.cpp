// A playlist of N entries that all name missing files, imported by the library scan as the
// `scan_library` command runs it, with the log facility set up as the program sets it up: every
// missing entry's warning goes to standard output, orvale.log and the page's queue (drained every
// 50 ms by another thread, as the event loop does). Each run writes a new playlist into a new folder
// and scans that folder into the same database.
//
//   ./build/bench/log/bench_playlist_import [entries=100000] [runs=3] [stdout=file|null]
//
// stdout=file (the default) sends standard output to a file in the temporary folder, as a program
// whose output is redirected; stdout=null sends it to /dev/null.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "libs/database/db.h"
#include "libs/library/scan.h"
#include "libs/log/log.h"
#include "shell/core/logging.h"
#include "shell/core/page_log.h"

namespace fs = std::filesystem;
using namespace orvale;

namespace {

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The event loop's part: runs the page queue's pending drain every 50 ms.
class PageDrainer {
 public:
  PageDrainer()
      : queue_(
            500, [this](std::function<void()> drain) { pending_.store(new std::function<void()>(std::move(drain))); },
            [this](std::vector<shell::PageLogLine> lines) { delivered_ += lines.size(); },
            [](std::uint64_t n) {
              return shell::PageLogLine{shell::not_shown_text(n), 4};
            }),
        thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (auto* drain = pending_.exchange(nullptr)) {
              (*drain)();
              delete drain;
            }
          }
        }) {}
  ~PageDrainer() {
    thread_.request_stop();
    thread_.join();
    delete pending_.exchange(nullptr);
  }
  shell::PageLogQueue& queue() { return queue_; }

 private:
  std::atomic<std::function<void()>*> pending_{nullptr};
  std::size_t delivered_ = 0;
  shell::PageLogQueue queue_;
  std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string out_kind = argc > 3 ? argv[3] : "file";
  const fs::path dir = fs::temp_directory_path() / ("orvale-import-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "storage");

  std::FILE* out = std::fopen(out_kind == "null" ? "/dev/null" : (dir / "stdout.txt").c_str(), "w");
  if (!out) return std::fprintf(stderr, "cannot open the standard output file\n"), 1;
  auto db = database::DB::open(dir / "storage" / "orvale.db");
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;

  int failed = 0;
  {
    PageDrainer page;
    shell::LogFacility facility(out, [&](const std::string& line, int level) { page.queue().push(line, level); });
    if (auto r = facility.open_file((dir / "storage").string()); !r)
      return std::fprintf(stderr, "%s\n", r.error().display().c_str()), 1;
    facility.install();

    std::printf("%d missing entries, standard output to %s\n", entries, out_kind == "null" ? "/dev/null" : "a file");
    for (int run = 0; run < runs; ++run) {
      const fs::path folder = dir / ("lists" + std::to_string(run));
      fs::create_directories(folder);
      {
        std::ofstream m3u(folder / "missing.m3u", std::ios::binary);
        for (int i = 0; i < entries; ++i) {
          char name[40];
          std::snprintf(name, sizeof name, "gone/%d-%06d.mp3\n", run, i);
          m3u << name;
        }
      }
      const std::vector<std::string> folders = {folder.string()};
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_s();
      auto result = library::run_library_scan(**db, nullptr, folders, false);
      const double cpu = thread_cpu_s() - cpu_start;
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!result || result->playlist_count != 1) {
        ++failed;
        std::printf("run %d: failed\n", run + 1);
        continue;
      }
      std::printf("run %d: %.3f s wall, %.3f s CPU (%.2f µs an entry)\n", run + 1, wall, cpu, cpu * 1e6 / entries);
    }
    log::set_sink({});
  }
  std::fclose(out);
  fs::remove_all(dir);
  return failed ? 1 : 0;
}
