// Where the time of one warning of a missing playlist entry goes: each piece of the log path timed
// on its own over N lines, the floor (two bare write(2) calls a line), then the whole facility
// (standard output to a file, orvale.log in a temporary folder, the page's copy into its queue) with
// the id lookup of the playlist import that logs the line.
//
//   ./build/bench/log/bench_log_line [lines=100000]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/log/log.h"
#include "libs/track/tags.h"
#include "shell/core/logging.h"
#include "shell/core/page_log.h"

using namespace orvale;
using Clock = std::chrono::steady_clock;

namespace {

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Wall time, and the thread's CPU time (user and system): on a busy machine the wall time also
// counts the time spent waiting for a CPU.
template <typename F>
void timed(const char* what, int n, F&& f) {
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_us();
  for (int i = 0; i < n; ++i) f(i);
  const double cpu = thread_cpu_us() - cpu_start;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  std::printf("%-58s wall %6.0f ms %6.2f µs/line   cpu %6.0f ms %6.2f µs/line\n", what, us / 1000, us / n, cpu / 1000,
              cpu / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const auto dir = std::filesystem::temp_directory_path() / ("orvale-log-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::FILE* null_out = std::fopen("/dev/null", "w");
  const std::string message =
      "ID could not be generated for path \"/music/lists/gone/0-000001.mp3\": No such file or directory";

  timed("format the line", n, [&](int) {
    (void)shell::format_log_line(std::time(nullptr), log::Level::Warn, "orvale::libs::track", message);
  });
  const std::string line = shell::format_log_line(std::time(nullptr), log::Level::Warn, "orvale::libs::track", message);
  timed("standard output (/dev/null), written and flushed", n, [&](int) {
    std::fwrite(line.data(), 1, line.size(), null_out);
    std::fputc('\n', null_out);
    std::fflush(null_out);
  });
  std::FILE* file_out = std::fopen((dir / "stdout.txt").c_str(), "w");
  timed("standard output (a file), written and flushed", n, [&](int) {
    std::fwrite(line.data(), 1, line.size(), file_out);
    std::fputc('\n', file_out);
    std::fflush(file_out);
  });
  {
    // What no logging of a line to two files can go below: one write(2) of the line and its line feed
    // to each, nothing else.
    const std::string piece = line + "\n";
    const int a = ::open((dir / "floor-stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int b = ::open((dir / "floor.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    timed("floor: two write(2) calls of the line (two files)", n, [&](int) {
      if (::write(a, piece.data(), piece.size()) < 0 || ::write(b, piece.data(), piece.size()) < 0) std::abort();
    });
    timed("one getppid(2), the cost of any system call here", n, [&](int) { (void)::getppid(); });
    ::close(a);
    ::close(b);
  }
  {
    shell::LogFile file;
    if (!file.open(dir.string(), "orvale.log")) return 1;
    timed("orvale.log (one line written whole, with rotation)", n, [&](int) { (void)file.write_line(line); });
  }
  {
    std::size_t delivered = 0;
    std::function<void()> pending;
    shell::PageLogQueue queue(
        500, [&](std::function<void()> drain) { pending = std::move(drain); },
        [&](std::vector<shell::PageLogLine> lines) { delivered += lines.size(); },
        [](std::uint64_t) { return shell::PageLogLine{}; });
    timed("the page's copy into its queue (drained every 500 lines)", n, [&](int i) {
      queue.push(line, 4);
      if (i % 500 == 499 && pending) std::exchange(pending, {})();
    });
  }
  timed("id of a missing file (one stat fails)", n,
        [&](int i) { (void)get_track_id_for_path(dir.string() + "/gone/" + std::to_string(i) + ".mp3"); });
  {
    TrackIdResolver resolver;
    timed("id of a missing file, its folder found missing before", n,
          [&](int i) { (void)resolver.id_for(dir.string() + "/gone/" + std::to_string(i) + ".mp3"); });
  }

  {
    std::function<void()> pending;
    shell::PageLogQueue queue(
        500, [&](std::function<void()> drain) { pending = std::move(drain); }, [](std::vector<shell::PageLogLine>) {},
        [](std::uint64_t) { return shell::PageLogLine{}; });
    shell::LogFacility facility(file_out, [&](const std::string& l, int level) { queue.push(l, level); });
    if (!facility.open_file(dir.string())) return 1;
    facility.install();
    TrackIdResolver resolver;
    timed("whole: id of a missing file, its warning to all outputs", n, [&](int i) {
      (void)resolver.id_for(dir.string() + "/gone/" + std::to_string(i) + ".mp3");
      if (i % 500 == 499 && pending) std::exchange(pending, {})();
    });
    log::set_sink({});
  }
  std::fclose(file_out);
  std::fclose(null_out);
  std::filesystem::remove_all(dir);
  return 0;
}
