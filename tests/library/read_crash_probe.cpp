// A run of the program's tag reading, for the crash tests (read_journal_test.cpp): the reader reads as the
// program does, but first notes each path it is given in a file, and takes the process down when the
// file's name is the one named on the command line.
//
//   read_crash_probe MODE JOURNAL_FOLDER DB MUSIC CRASH_NAME CRASH_KIND READS_FILE
//     MODE        scan: a library scan of MUSIC into DB; open: the files of MUSIC read as opened files;
//                 cover: the covers of MUSIC's audio files looked up (each answer printed as "cover NAME
//                 ANSWER", the answer a file's name or embedded/none); the pictures reader probes;
//                 launch: as the program starts with MUSIC's files opened from the desktop: they are read
//                 (the reader not probing) before the log's outputs exist, then those are installed, with
//                 orvale.log in JOURNAL_FOLDER;
//                 close: as the program ends with a cover lookup under way: the cover journal is closed
//                 while the pictures of CRASH_NAME in MUSIC are read, that read then ends as CRASH_KIND says
//                 (hang: the process ends meanwhile), and the process ends without destroying anything;
//                 printed: "closed" once it is, "read ended" once the read is;
//                 chain: a signal handled before the journal's handler came, raised as CRASH_KIND says:
//                 resethand (SIGFPE raised twice, its handler one-shot and blocking SIGUSR1 while it runs;
//                 printed: "handled CALLS masked MASKED reset RESET" after the first) or mceerr_ao (an
//                 asynchronous memory error reported, with no handler before)
//     JOURNAL_FOLDER  where the reads are journaled ("-": nowhere)
//     CRASH_KIND  abort, segv (a write through a null pointer), stack (recursion without end),
//                 fpe (the signal raised), hang (the read never ends), none
//
// Log lines go to standard output as "LEVEL target message" (launch: as the program writes them); then
// one result line.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libs/database/db.h"
#include "libs/library/cover.h"
#include "libs/library/scan.h"
#include "libs/log/log.h"
#include "libs/track/read_journal.h"
#include "plugins/file_associations/file_associations.h"
#include "shell/core/logging.h"

namespace fs = std::filesystem;
using namespace orvale;

// Under AddressSanitizer (docs/sanitizers.md), whose handler would take the chain mode's asynchronous
// memory error, there is no handler of SIGBUS before the journal's, as in an ordinary build.
extern "C" [[gnu::used]] const char* __asan_default_options() { return "handle_sigbus=0"; }

namespace {

std::string crash_name;
std::string crash_kind;
std::string reads_file;

// Never reached: the stack ends first.
volatile long deepest = -1;

[[gnu::noinline]] long recurse(long depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == deepest) return 0;
  return recurse(depth + 1) + frame[0];
}

// The faults are the kernel's own in every build: UndefinedBehaviorSanitizer would catch the null store
// and end the run its own way before the fault, with the read's slot not marked.
[[gnu::no_sanitize("undefined")]] void crash() {
  if (crash_kind == "abort") std::abort();
  if (crash_kind == "segv") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (crash_kind == "stack") std::printf("%ld\n", recurse(0));
  if (crash_kind == "fpe") ::raise(SIGFPE);
  if (crash_kind == "hang")
    for (;;) ::pause();
}

// In the close mode: the read of CRASH_NAME has started; the journal has been closed.
bool wait_for_close = false;
std::atomic<bool> read_started{false};
std::atomic<bool> journal_closed{false};

void probe(const std::string& path) {
  const std::string line = path + "\n";
  const int fd = ::open(reads_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  if (fs::path(path).filename() != crash_name) return;
  if (wait_for_close) {
    read_started = true;
    read_started.notify_all();
    journal_closed.wait(false);
  }
  crash();
}

Result<Track> probing_reader(const std::string& path) {
  probe(path);
  return get_track_from_file(path);
}

std::atomic<std::size_t> picture_reads{0};

std::optional<std::vector<TagPicture>> probing_picture_reader(const std::string& path) {
  probe(path);
  ++picture_reads;
  return read_primary_tag_pictures(path);
}

volatile sig_atomic_t handled_calls = 0;
volatile sig_atomic_t handled_masked = 0;

void one_shot_handler(int, siginfo_t*, void*) {
  handled_calls = handled_calls + 1;
  sigset_t now;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
  handled_masked = ::sigismember(&now, SIGUSR1);
}

int chain(const TagReads& reads) {
  if (crash_kind == "resethand") {
    struct sigaction action {};
    action.sa_sigaction = one_shot_handler;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    ::sigaddset(&action.sa_mask, SIGUSR1);
    ::sigaction(SIGFPE, &action, nullptr);
  }
  ReadJournal journal(reads, 1);
  if (crash_kind == "resethand") {
    ::raise(SIGFPE);
    struct sigaction now {};
    ::sigaction(SIGFPE, nullptr, &now);
    std::printf("handled %d masked %d reset %d\n", static_cast<int>(handled_calls), static_cast<int>(handled_masked),
                now.sa_handler == SIG_DFL ? 1 : 0);
    std::fflush(stdout);
    ::raise(SIGFPE);
  }
  if (crash_kind == "mceerr_ao") {
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = BUS_MCEERR_AO;
    ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info);
  }
  std::printf("still running\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return std::fprintf(stderr, "usage: see read_crash_probe.cpp\n"), 2;
  const std::string mode = argv[1];
  const std::string journal_folder = argv[2];
  const fs::path db_file = argv[3];
  const std::string music = argv[4];
  crash_name = argv[5];
  crash_kind = argv[6];
  reads_file = argv[7];
  const TagReads reads{journal_folder == "-" ? fs::path() : fs::path(journal_folder), probing_reader,
                       probing_picture_reader};
  if (mode == "launch") {
    std::vector<std::string> args = {"orvale"};
    for (const auto& entry : fs::directory_iterator(music)) args.push_back(entry.path().string());
    std::sort(args.begin() + 1, args.end());
    plugins::file_associations::make_file_associations_plugin(args, plugins::file_associations::print_to_stdout,
                                                              reads.journal_folder);
    shell::LogFacility facility(stdout, {});
    if (auto opened = facility.open_file(journal_folder); !opened)
      return std::fprintf(stderr, "%s\n", opened.error().display().c_str()), 5;
    facility.install();
    return 0;
  }
  log::set_sink([](log::Level level, std::string_view target, std::string_view message) {
    std::printf("%s %.*s %.*s\n", log::level_name(level), static_cast<int>(target.size()), target.data(),
                static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
  });

  if (mode == "scan") {
    auto db = database::DB::open(db_file);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 3;
    const std::vector<std::string> folders = {music};
    auto result = library::run_library_scan(**db, nullptr, folders, false, {}, reads);
    if (!result) return std::fprintf(stderr, "%s\n", result.error().display().c_str()), 4;
    std::printf("result %s\n", dump_json(library::scan_result_to_json(*result)).c_str());
    return 0;
  }
  if (mode == "open") {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(music)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    auto results = plugins::file_associations::load_opened_tracks(paths, reads);
    std::size_t read = 0;
    for (const auto& r : results) read += r ? 1 : 0;
    std::printf("result {\"track_count\":%zu,\"track_failures\":%zu}\n", read, results.size() - read);
    return 0;
  }
  if (mode == "chain") return chain(reads);
  if (mode == "close") {
    wait_for_close = true;
    ReadJournal journal(reads, library::COVER_READ_SLOTS);
    std::thread lookup([&] {
      journal.read_pictures((fs::path(music) / crash_name).string());
      std::printf("read ended\n");
    });
    read_started.wait(false);
    journal.close();
    std::printf("closed\n");
    std::fflush(stdout);
    journal_closed = true;
    journal_closed.notify_all();
    if (crash_kind != "hang") lookup.join();
    // As the program ends: nothing is destroyed.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (mode == "cover") {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(music))
      if (entry.path().extension() != ".jpg") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    // As the cover command does: one journal for all lookups, made with the first.
    std::optional<ReadJournal> journal;
    if (!reads.journal_folder.empty()) journal.emplace(reads, library::COVER_READ_SLOTS);
    for (const auto& path : paths) {
      const auto cover = library::get_cover(path, journal ? &*journal : nullptr);
      const std::string answer = !cover                        ? "none"
                                 : cover->starts_with("data:") ? "embedded"
                                                               : fs::path(*cover).filename().string();
      std::printf("cover %s %s\n", fs::path(path).filename().c_str(), answer.c_str());
    }
    const std::size_t read = picture_reads;
    std::printf("result {\"track_count\":%zu,\"track_failures\":%zu}\n", read, paths.size() - read);
    return 0;
  }
  return 2;
}
