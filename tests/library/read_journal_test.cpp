// A file whose read takes the program down does not take it down again: each run is a process of its own
// (read_crash_probe), the first crashing in the reader on one named file, the next ones coming up,
// skipping that file (logged with its path, counted as failed, never handed to the reader) and reading
// the rest, until the file changes.
#include "libs/track/read_journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "tags/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::items;
using orvale::testing::make_tagged;
using orvale::testing::read_file;
using orvale::testing::TempDir;
using orvale::testing::write_file;

namespace {

struct ProbeRun {
  bool exited = false;
  int code = -1;    // when exited
  int signal = 0;   // when ended by a signal
  std::string out;  // standard output
};

class Probe {
 public:
  explicit Probe(const fs::path& root) : root_(root) {
    fs::create_directories(storage());
    fs::create_directories(music());
  }
  fs::path storage() const { return root_ / "storage"; }
  fs::path music() const { return root_ / "music"; }
  fs::path reads_file() const { return root_ / "reads"; }

  // Starts a run; `journal` false reads without a journal (as the program did before it had one).
  pid_t start(const std::string& mode, const std::string& kind, bool journal = true) {
    fs::remove(reads_file());
    const fs::path out = root_ / "out";
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A crash here is expected: no core file.
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(root_.c_str()) != 0) ::_exit(90);
      if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(91);
      std::vector<std::string> all = {ORVALE_READ_CRASH_PROBE,
                                      mode,
                                      journal ? storage().string() : "-",
                                      (root_ / "orvale.db").string(),
                                      music().string(),
                                      "crash.mp3",
                                      kind,
                                      reads_file().string()};
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(92);
    }
    return pid;
  }

  // Waits for the run to end (bounded: a run is a few small reads, so the bound is far off even on a busy
  // machine); one that does not end is killed and reported.
  ProbeRun wait(pid_t pid) {
    ProbeRun run;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the probe did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = read_file(root_ / "out");
    return run;
  }

  ProbeRun run(const std::string& mode, const std::string& kind, bool journal = true) {
    return wait(start(mode, kind, journal));
  }

  // The files the reader was handed in the last run, by name.
  std::multiset<std::string> reads() const {
    std::multiset<std::string> out;
    std::ifstream in(reads_file());
    for (std::string line; std::getline(in, line);) out.insert(fs::path(line).filename().string());
    return out;
  }

  std::set<std::string> storage_entries() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(storage())) out.insert(entry.path().filename().string());
    return out;
  }

 private:
  fs::path root_;
};

std::string crash_path(const Probe& probe) { return (probe.music() / "crash.mp3").string(); }

std::string recorded_line(const Probe& probe) {
  return "WARN orvale::libs::track The program ended while reading \"" + crash_path(probe) +
         "\": the file is recorded as failed and is not read again until its size or modification time changes";
}

// `read`: what the skipped read would have read.
std::string skipped_line(const Probe& probe, const std::string& read = "ID3 tags") {
  return "WARN orvale::libs::track Failed to get " + read +
         ": \"the program ended while reading this file before; it is read again once its size or modification "
         "time changes\". File \"" +
         crash_path(probe) + "\"";
}

std::string counts(std::uint64_t tracks, std::uint64_t failures) {
  return "\"track_count\":" + std::to_string(tracks) + ",\"track_failures\":" + std::to_string(failures);
}

bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

void make_music(const Probe& probe) {
  make_tagged(probe.music() / "a.flac", items({{"TITLE", {"a"}}}));
  make_tagged(probe.music() / "crash.mp3", items({{"TITLE", {"crash"}}}));
  make_tagged(probe.music() / "c.ogg", items({{"TITLE", {"c"}}}));
}

enum class Change { Size, ModificationTime };

struct CrashCase {
  const char* name;
  const char* mode;  // scan, open (files opened through the desktop) or cover (covers looked up)
  const char* kind;  // how the reader takes the process down
  int signal;        // that ends the first run
  Change change;     // what makes the file read again
};

const CrashCase kCrashCases[] = {
    {"scan, abort", "scan", "abort", SIGABRT, Change::ModificationTime},
    {"scan, segmentation fault", "scan", "segv", SIGSEGV, Change::Size},
    {"scan, stack overflow", "scan", "stack", SIGSEGV, Change::ModificationTime},
    {"scan, signal raised", "scan", "fpe", SIGFPE, Change::Size},
    {"opened files, segmentation fault", "open", "segv", SIGSEGV, Change::ModificationTime},
    {"opened files, stack overflow", "open", "stack", SIGSEGV, Change::Size},
    {"covers, segmentation fault", "cover", "segv", SIGSEGV, Change::ModificationTime},
    {"covers, abort", "cover", "abort", SIGABRT, Change::Size},
};

}  // namespace

TEST(ReadJournal, AFileThatCrashedAReadIsFailedAndNotReadUntilItChanges) {
  for (const auto& c : kCrashCases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    Probe probe(tmp.path());
    make_music(probe);
    const bool scan = std::string(c.mode) == "scan";
    const bool cover = std::string(c.mode) == "cover";
    // A cover lookup whose embedded cover is skipped goes on to the folder's image.
    if (cover) write_file(probe.music() / "cover.jpg", "\xff\xd8\xff");
    const std::string skipped = skipped_line(probe, cover ? "the embedded cover" : "ID3 tags");

    // The first run goes down in the reader, and its journal stays behind.
    auto first = probe.run(c.mode, c.kind);
    // A sanitizer's handler, where one is built in, ends the run with an exit code instead.
    EXPECT_TRUE(!first.exited || first.code != 0) << first.out;
    if (!first.exited) {
      EXPECT_EQ(first.signal, c.signal);
    }
    EXPECT_EQ(probe.reads().count("crash.mp3"), 1u);
    const auto left = probe.storage_entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with("tag-reads-") && left.begin()->ends_with(".journal")) << *left.begin();

    // The next run comes up, records the file as failed, skips it and reads the rest.
    auto second = probe.run(c.mode, c.kind);
    ASSERT_TRUE(second.exited) << "signal " << second.signal << "\n" << second.out;
    EXPECT_EQ(second.code, 0);
    EXPECT_NE(second.out.find(counts(2, 1)), std::string::npos) << second.out;
    EXPECT_TRUE(has_line(second.out, recorded_line(probe))) << second.out;
    EXPECT_TRUE(has_line(second.out, skipped)) << second.out;
    EXPECT_EQ(probe.reads(), (std::multiset<std::string>{"a.flac", "c.ogg"}));
    if (cover) {
      EXPECT_TRUE(has_line(second.out, "cover crash.mp3 cover.jpg")) << second.out;
    }
    EXPECT_EQ(probe.storage_entries(), (std::set<std::string>{"failed-reads"}));

    // And so does every later run while the file is unchanged.
    auto third = probe.run(c.mode, c.kind);
    ASSERT_TRUE(third.exited) << "signal " << third.signal << "\n" << third.out;
    EXPECT_NE(third.out.find(scan ? counts(0, 1) : counts(2, 1)), std::string::npos) << third.out;
    EXPECT_FALSE(has_line(third.out, recorded_line(probe))) << third.out;
    EXPECT_TRUE(has_line(third.out, skipped)) << third.out;
    EXPECT_EQ(probe.reads().count("crash.mp3"), 0u);

    // Changed, it is read again; a clean run leaves nothing behind.
    const fs::path file = probe.music() / "crash.mp3";
    if (c.change == Change::Size)
      write_file(file, read_file(file) + std::string(128, '\0'));
    else
      fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    auto fourth = probe.run(c.mode, "none");
    ASSERT_TRUE(fourth.exited) << "signal " << fourth.signal << "\n" << fourth.out;
    EXPECT_NE(fourth.out.find(scan ? counts(1, 0) : counts(3, 0)), std::string::npos) << fourth.out;
    EXPECT_EQ(probe.reads().count("crash.mp3"), 1u);
    EXPECT_FALSE(has_line(fourth.out, skipped)) << fourth.out;
    EXPECT_TRUE(probe.storage_entries().empty());
  }
}

// A file opened from the desktop that took a run down: the next start reads it (and takes over the
// journal) before its log outputs exist, and the records naming the file still reach orvale.log.
TEST(ReadJournal, AFileOpenedAtStartThatCrashedAReadIsNamedInTheLogFile) {
  TempDir tmp;
  Probe probe(tmp.path());
  make_music(probe);
  auto crashed = probe.run("open", "segv");
  EXPECT_TRUE(!crashed.exited || crashed.code != 0) << crashed.out;

  auto started = probe.run("launch", "none");
  ASSERT_TRUE(started.exited) << "signal " << started.signal << "\n" << started.out;
  EXPECT_EQ(started.code, 0) << started.out;
  const std::string log = read_file(probe.storage() / "orvale.log");
  // The program's form of each line: "[date][time][<colour>WARN<reset>][target] message".
  for (const std::string& record : {recorded_line(probe), skipped_line(probe)}) {
    const std::string message = record.substr(record.find(' ', record.find(' ') + 1) + 1);
    const std::string line_end = "WARN\x1b[0m][orvale::libs::track] " + message + "\n";
    EXPECT_NE(log.find(line_end), std::string::npos) << log;
    EXPECT_NE(started.out.find(line_end), std::string::npos) << started.out;
  }
}

// The program ends without destroying anything, so a journal that lives until then is closed on the way
// out. Closed with a read under way (a cover lookup), it goes once that read ends; a read that the
// process's end cuts short, or that crashes after the close, leaves its note for the next run: the file
// is read again, or recorded as failed.
TEST(ReadJournal, AJournalClosedWithAReadUnderWayGoesWhenTheReadEnds) {
  enum class Next { NothingLeft, ReadAgain, Recorded };
  struct Row {
    const char* name;
    const char* kind;  // how the read under way ends
    Next next;         // what the next run makes of the file
  };
  const Row rows[] = {
      {"the read ends", "none", Next::NothingLeft},
      {"the process ends during the read", "hang", Next::ReadAgain},
      {"the read crashes", "segv", Next::Recorded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    Probe probe(tmp.path());
    make_music(probe);
    auto ended = probe.run("close", row.kind);
    EXPECT_TRUE(has_line(ended.out, "closed")) << ended.out;
    if (row.next == Next::NothingLeft) {
      ASSERT_TRUE(ended.exited) << "signal " << ended.signal << "\n" << ended.out;
      EXPECT_EQ(ended.code, 0);
      EXPECT_TRUE(has_line(ended.out, "read ended")) << ended.out;
      EXPECT_TRUE(probe.storage_entries().empty());
      continue;
    }
    const auto left = probe.storage_entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with("tag-reads-")) << *left.begin();
    auto next = probe.run("cover", "none");
    const std::string line = row.next == Next::Recorded
                                 ? recorded_line(probe)
                                 : "INFO orvale::libs::track The program was stopped while reading \"" +
                                       crash_path(probe) + "\" without failing there; the file is read again";
    EXPECT_TRUE(has_line(next.out, line)) << next.out;
  }
}

// A closed journal with no read under way goes at once, and runs no read from then on.
TEST(ReadJournal, AClosedJournalGoesAtOnceAndRunsNoMoreReads) {
  static std::atomic<int> track_reads{0}, picture_reads{0};
  const auto track_reader = [](const std::string& path) {
    ++track_reads;
    return get_track_from_file(path);
  };
  const auto picture_reader = [](const std::string& path) {
    ++picture_reads;
    return read_primary_tag_pictures(path);
  };
  TempDir tmp;
  const fs::path storage = tmp.path() / "storage";
  fs::create_directories(storage);
  const std::string music = (tmp.path() / "a.flac").string();
  make_tagged(music, items({{"TITLE", {"a"}}}));
  ReadJournal journal(TagReads{storage, track_reader, picture_reader}, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(storage), fs::directory_iterator()), 1);
  EXPECT_TRUE(journal.read(0, music));
  EXPECT_TRUE(journal.read_pictures(music));

  journal.close();
  EXPECT_TRUE(fs::is_empty(storage));
  const auto refused = journal.read(1, music);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AppError::Kind::TagRead);
  EXPECT_FALSE(journal.read_pictures(music));
  EXPECT_EQ(track_reads, 1);
  EXPECT_EQ(picture_reads, 1);
}

// What the journal guards against: without it, the file takes every run down.
TEST(ReadJournal, WithoutAJournalTheFileTakesEveryRunDown) {
  TempDir tmp;
  Probe probe(tmp.path());
  make_music(probe);
  for (int run = 0; run < 2; ++run) {
    auto ended = probe.run("scan", "segv", false);
    EXPECT_TRUE(!ended.exited || ended.code != 0) << ended.out;
    EXPECT_EQ(probe.reads().count("crash.mp3"), 1u);
  }
  EXPECT_TRUE(probe.storage_entries().empty());
}

// A run stopped from outside (killed) while reading a file did not fail on it: the file is read again.
TEST(ReadJournal, AReadStoppedFromOutsideIsReadAgain) {
  TempDir tmp;
  Probe probe(tmp.path());
  make_music(probe);
  const pid_t pid = probe.start("scan", "hang");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (probe.reads().count("crash.mp3") == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(probe.reads().count("crash.mp3"), 1u);
  ::kill(pid, SIGKILL);
  auto killed = probe.wait(pid);
  EXPECT_EQ(killed.signal, SIGKILL);

  auto next = probe.run("scan", "none");
  ASSERT_TRUE(next.exited) << "signal " << next.signal << "\n" << next.out;
  EXPECT_NE(next.out.find(counts(3, 0)), std::string::npos) << next.out;
  EXPECT_TRUE(has_line(next.out, "INFO orvale::libs::track The program was stopped while reading \"" +
                                     crash_path(probe) + "\" without failing there; the file is read again"))
      << next.out;
  EXPECT_EQ(probe.reads().count("crash.mp3"), 1u);
  EXPECT_TRUE(probe.storage_entries().empty());
}

// The list of remembered failures as it may be found: what cannot be read is logged and started anew.
TEST(ReadJournal, RemembersFailuresAcrossDamagedLists) {
  struct Row {
    const char* name;
    std::string content;
    std::size_t entries;
    bool logged;
  };
  const std::string header = "orvale failed reads 1\n";
  const Row rows[] = {
      {"empty list", header, 0, false},
      {"two entries, a path with a blank and a line break", header + "1 2 3 4 5 2 /a\n7 8 9 10 11 6 /b c\nd\n", 2,
       false},
      {"no header", "1 2 3 4 5 3 /a\n", 0, true},
      {"path shorter than its length", header + "1 2 3 4 5 9 /a\n", 0, true},
      {"a field missing", header + "1 2 3 4 3 /a\n", 0, true},
      {"negative length", header + "1 2 3 4 5 -1 /a\n", 0, true},
      {"empty file", "", 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    write_file(tmp.path() / "failed-reads", row.content);
    orvale::testing::LogCapture log;
    const auto failed = load_failed_reads(tmp.path());
    EXPECT_EQ(failed.size(), row.entries);
    EXPECT_EQ(log.lines().size(), row.logged ? 1u : 0u);
  }
  TempDir tmp;
  write_file(tmp.path() / "failed-reads", header + "1 2 3 4 5 2 /a\n7 8 9 10 11 6 /b c\nd\n");
  const auto failed = load_failed_reads(tmp.path());
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1], (FailedRead{"/b c\nd", {7, 8, 9, 10, 11}}));
  EXPECT_TRUE(load_failed_reads(tmp.path() / "missing").empty());
}

// A storage folder with no room for the journal's blocks: the journal is not made (logged once), the
// files are read without it, and nothing is left behind. Each row runs in a child process, where the
// room is taken away: a file system of its own, filled up, or a limit on the size of files written.
TEST(ReadJournal, NoRoomForTheJournalReadsWithoutOne) {
  enum class NoRoom { FullFileSystem, FileSizeLimit };
  struct Row {
    const char* name;
    NoRoom no_room;
  };
  const Row rows[] = {{"full file system", NoRoom::FullFileSystem}, {"file size limit", NoRoom::FileSizeLimit}};
  // The child's answers, as exit codes.
  constexpr int OK = 0, READ_FAILED = 1, NOT_LOGGED = 2, LEFT_BEHIND = 3, SKIPPED = 77;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const fs::path storage = tmp.path() / "storage";
    const fs::path music = tmp.path() / "a.flac";
    fs::create_directories(storage);
    make_tagged(music, items({{"TITLE", {"a"}}}));
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (row.no_room == NoRoom::FullFileSystem) {
        // A small file system that only this child sees; where it cannot be had, the row is skipped.
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(SKIPPED);
        // Files are made as the same user, mapped into the new namespace.
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", uid + " " + uid + " 1\n");
        write_file("/proc/self/gid_map", gid + " " + gid + " 1\n");
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("orvale-test", storage.c_str(), "tmpfs", 0, "size=16k") != 0) ::_exit(SKIPPED);
        const int fd = ::open((storage / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
        if (fd >= 0) ::close(fd);
      } else {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      int answer = OK;
      {
        orvale::testing::LogCapture log;
        ReadJournal journal(TagReads{storage}, 2);
        for (int read = 0; read < 2; ++read)
          if (!journal.read(0, music.string())) answer = READ_FAILED;
        const auto lines = log.lines();
        if (answer == OK && (lines.size() != 1 || !lines[0].starts_with("WARN orvale::libs::track Could not make "
                                                                        "the journal of tag reads in ")))
          answer = NOT_LOGGED;
      }
      for (const auto& entry : fs::directory_iterator(storage))
        if (answer == OK && entry.path().filename() != "filler") answer = LEFT_BEHIND;
      ::_exit(answer);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == SKIPPED) {
      std::printf("%s: skipped, no file system of its own can be made here\n", row.name);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), OK);
  }
}

// Two journals at once in one process, each changing the remembered failures: a failure recorded by one
// is not lost when the other takes a changed file off the list.
TEST(ReadJournal, JournalsAtOnceKeepEachOthersFailures) {
  TempDir tmp;
  Probe probe(tmp.path());
  make_music(probe);
  // A remembered failure of a file that has changed since.
  const fs::path changed = tmp.path() / "changed.flac";
  make_tagged(changed, items({{"TITLE", {"changed"}}}));
  struct stat st;
  ASSERT_EQ(::stat(changed.c_str(), &st), 0);
  write_file(probe.storage() / "failed-reads", "orvale failed reads 1\n" + std::to_string(st.st_dev) + " " +
                                                   std::to_string(st.st_ino) + " " + std::to_string(st.st_size + 1) +
                                                   " 0 0 " + std::to_string(changed.string().size()) + " " +
                                                   changed.string() + "\n");

  std::optional<ReadJournal> first;
  first.emplace(TagReads{probe.storage()}, 1);
  // Another process goes down on a file, and a second journal of this one records it.
  auto crashed = probe.run("scan", "segv");
  EXPECT_TRUE(!crashed.exited || crashed.code != 0) << crashed.out;
  {
    ReadJournal second(TagReads{probe.storage()}, 1);
    ASSERT_EQ(load_failed_reads(probe.storage()).size(), 2u);
    // The first journal finds its remembered file changed, and ends after the second.
    EXPECT_TRUE(first->read(0, changed.string()));
  }
  first.reset();
  const auto failed = load_failed_reads(probe.storage());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, crash_path(probe));
}

// The journal's crash handler hands a signal on as the kernel would have without it: to the handler
// there was before, with that handler's mask and one-shot reset, or to the default action, which an
// asynchronous memory error reaches too.
TEST(ReadJournal, SignalsReachWhatHandledThemBefore) {
  struct Row {
    const char* kind;
    const char* line;  // printed before the end
    int signal;        // that ends the run
  };
  const Row rows[] = {
      {"resethand", "handled 1 masked 1 reset 1", SIGFPE},
      {"mceerr_ao", nullptr, SIGBUS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    TempDir tmp;
    Probe probe(tmp.path());
    auto run = probe.run("chain", row.kind);
    EXPECT_FALSE(run.exited) << run.out;
    EXPECT_EQ(run.signal, row.signal) << run.out;
    if (row.line) {
      EXPECT_TRUE(has_line(run.out, row.line)) << run.out;
    }
    EXPECT_FALSE(has_line(run.out, "still running")) << run.out;
  }
}
