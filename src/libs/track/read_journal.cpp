#include "libs/track/read_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

#include "libs/log/log.h"
#include "libs/utils/file_io.h"
#include "libs/utils/text.h"

namespace orvale {
namespace {

constexpr std::string_view LOG_TARGET = "orvale::libs::track";

// One worker's slot: a header, then the path. A path longer than the slot holds is never noted: the
// system refuses to open a path that long (PATH_MAX is 4,096), so no reader can parse such a file.
struct SlotHeader {
  std::uint32_t length = 0;  // of the path; 0: no read under way
  std::uint32_t check = 0;   // of what follows, so a note cut short by the crash is not taken for a path
  std::uint8_t crashed = 0;  // set from the crash signal by the worker whose read took the process down
  std::uint8_t reserved[7] = {};
  ReadFileState state;
};
static_assert(sizeof(SlotHeader) == 56);
constexpr std::size_t SLOT_SIZE = 8192;
constexpr std::size_t PATH_CAPACITY = SLOT_SIZE - sizeof(SlotHeader);
// More than any pool has threads; a journal claiming more slots is not one of ours.
constexpr std::size_t MAX_SLOTS = 4096;
// The oldest remembered failures go first past this many: a file removed from the disk is never met
// again to be found changed.
constexpr std::size_t MAX_REMEMBERED = 1000;
constexpr std::string_view FAILED_READS_HEADER = "orvale failed reads 1\n";
constexpr std::size_t MAX_FAILED_READS_BYTES = 16u << 20;
// Why a remembered failure is not read.
constexpr std::string_view SKIPPED_READ =
    "the program ended while reading this file before; it is read again once its size or modification time changes";
// Why a read that comes after the journal was closed is not run.
constexpr std::string_view CLOSING_READ = "the program is ending";

std::uint32_t slot_check(const ReadFileState& state, std::string_view path) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  };
  mix(&state, sizeof state);
  mix(path.data(), path.size());
  return hash | 1u;  // never 0, the check of a cleared slot
}

ReadFileState state_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool same_file(const ReadFileState& a, const ReadFileState& b) { return a.device == b.device && a.inode == b.inode; }

std::string quoted_path(std::string_view path) { return debug_quote(utils::path_to_text(path)); }

// --- The crash signal ------------------------------------------------------------------------------

// The crash mark of the slot of the read this thread is running, for the signal handler: a pointer in
// static TLS into the journal's shared mapping, so the handler marks it with one store.
thread_local constinit volatile std::uint8_t* active_read = nullptr;

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previous_actions[NSIG];

// Whether the signal is a fault of this thread that happens again when the handler returns: the
// kernel's own report of a bad access or instruction. One sent by a process (si_code <= 0, abort()
// among them) and an asynchronous memory error (BUS_MCEERR_AO) are not.
bool fault_recurs(int sig, const siginfo_t* info) {
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) return false;
  return !(sig == SIGBUS && info->si_code == BUS_MCEERR_AO);
}

// Marks the crashing read's slot, then hands the signal on as the kernel would have without us: to the
// handler there was before, with its mask and its reset to the default; else to the default action,
// which ends the process as it would have.
void on_crash_signal(int sig, siginfo_t* info, void* context) {
  if (active_read) {
    *active_read = 1;
    active_read = nullptr;
  }
  const struct sigaction& before = previous_actions[sig];
  const bool handled = (before.sa_flags & SA_SIGINFO) || (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN);
  if (handled) {
    if (before.sa_flags & SA_RESETHAND) {
      struct sigaction reset {};
      reset.sa_handler = SIG_DFL;
      ::sigemptyset(&reset.sa_mask);
      ::sigaction(sig, &reset, nullptr);
    }
    sigset_t restore, mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &restore);
    ::sigorset(&mask, &restore, &before.sa_mask);
    if (before.sa_flags & SA_NODEFER)
      ::sigdelset(&mask, sig);
    else
      ::sigaddset(&mask, sig);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (before.sa_flags & SA_SIGINFO)
      before.sa_sigaction(sig, info, context);
    else
      before.sa_handler(sig);
    ::pthread_sigmask(SIG_SETMASK, &restore, nullptr);
    return;
  }
  // Ignored: a fault cannot be ignored (it would come back for ever), so it takes the default action too.
  if (before.sa_handler == SIG_IGN && !fault_recurs(sig, info)) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  // A fault happens again when the handler returns; anything else is raised again, and the default
  // action runs once this handler has returned.
  if (!fault_recurs(sig, info)) ::raise(sig);
}

void install_crash_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int sig : CRASH_SIGNALS) ::sigaction(sig, &action, &previous_actions[sig]);
  });
}

// A stack for the handler on each reading thread: a reader that overflows its stack (deep recursion in
// a parser) leaves none to run it on. Made once per thread, on its first read, unless it has one.
class AlternateStack {
 public:
  void ensure() {
    if (checked_) return;
    checked_ = true;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    memory_.reset(new char[SIZE]);  // not filled: only what the handler uses is ever touched
    stack_t ours{};
    ours.ss_sp = memory_.get();
    ours.ss_size = SIZE;
    if (::sigaltstack(&ours, nullptr) != 0) memory_.reset();
  }
  ~AlternateStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }

 private:
  static constexpr std::size_t SIZE = 256 * 1024;
  bool checked_ = false;
  std::unique_ptr<char[]> memory_;
};
thread_local AlternateStack alternate_stack;

// --- The remembered failures ------------------------------------------------------------------------

std::filesystem::path failed_reads_path(const std::filesystem::path& folder) {
  return folder / std::string(FAILED_READS_FILE);
}

std::string failed_reads_text(const std::vector<FailedRead>& failed) {
  std::string text(FAILED_READS_HEADER);
  for (const auto& f : failed) {
    const auto& s = f.state;
    for (std::int64_t n : {static_cast<std::int64_t>(s.device), static_cast<std::int64_t>(s.inode), s.size,
                           s.mtime_seconds, s.mtime_nanoseconds, static_cast<std::int64_t>(f.path.size())})
      text += std::to_string(n) + " ";
    text += f.path;
    text += '\n';
  }
  return text;
}

// Each entry: device, inode, size, seconds, nanoseconds and the path's length, each followed by a blank,
// then the path's bytes and a line break (a path may hold any byte but NUL).
std::optional<std::vector<FailedRead>> parse_failed_reads(std::string_view text) {
  if (!text.starts_with(FAILED_READS_HEADER)) return std::nullopt;
  text.remove_prefix(FAILED_READS_HEADER.size());
  std::vector<FailedRead> out;
  while (!text.empty()) {
    std::int64_t fields[6];
    for (auto& field : fields) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), field);
      if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return std::nullopt;
      text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    }
    if (fields[5] < 0 || static_cast<std::uint64_t>(fields[5]) >= text.size() ||
        text[static_cast<std::size_t>(fields[5])] != '\n')
      return std::nullopt;
    FailedRead entry;
    entry.path = std::string(text.substr(0, static_cast<std::size_t>(fields[5])));
    entry.state = {static_cast<std::uint64_t>(fields[0]), static_cast<std::uint64_t>(fields[1]), fields[2], fields[3],
                   fields[4]};
    out.push_back(std::move(entry));
    text.remove_prefix(static_cast<std::size_t>(fields[5]) + 1);
  }
  return out;
}

bool save_failed_reads(const std::filesystem::path& folder, const std::vector<FailedRead>& failed) {
  const auto path = failed_reads_path(folder);
  if (failed.empty()) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    log::warn(LOG_TARGET, "Could not remove " + quoted_path(path.native()) + ": " + std::strerror(errno));
    return false;
  }
  if (auto failure = utils::replace_file_atomically(path, failed_reads_text(failed), {})) {
    log::warn(LOG_TARGET, "Could not write " + quoted_path(path.native()) + ": " + failure->error.message());
    return false;
  }
  return true;
}

// Adds `entry` in place of a remembered failure of the same file; true when something changed.
bool remember(std::vector<FailedRead>& failed, FailedRead entry) {
  auto same =
      std::find_if(failed.begin(), failed.end(), [&](const auto& f) { return same_file(f.state, entry.state); });
  if (same != failed.end()) {
    if (*same == entry) return false;
    failed.erase(same);
  }
  failed.push_back(std::move(entry));
  if (failed.size() > MAX_REMEMBERED)
    failed.erase(failed.begin(), failed.begin() + static_cast<std::ptrdiff_t>(failed.size() - MAX_REMEMBERED));
  return true;
}

// --- Taking over the journals of ended processes --------------------------------------------------------

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct LeftJournal {
  std::string name;
  Descriptor fd;  // locked: its process has ended, and no other process takes it over meanwhile
};

// The noted reads of a journal whose process ended, the marked ones as failures.
void read_left_slots(int fd, std::vector<FailedRead>& crashed, std::vector<std::string>& interrupted) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  // The last slot ends where its note ends.
  const std::size_t slots =
      std::min<std::size_t>((static_cast<std::size_t>(st.st_size) + SLOT_SIZE - 1) / SLOT_SIZE, MAX_SLOTS);
  std::string path;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    SlotHeader header;
    const off_t at = static_cast<off_t>(slot * SLOT_SIZE);
    if (::pread(fd, &header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) continue;
    if (header.length == 0 || header.length > PATH_CAPACITY) continue;
    path.resize(header.length);
    if (::pread(fd, path.data(), path.size(), at + static_cast<off_t>(sizeof header)) !=
        static_cast<ssize_t>(path.size()))
      continue;
    if (slot_check(header.state, path) != header.check) continue;
    if (header.crashed)
      crashed.push_back({path, header.state});
    else
      interrupted.push_back(path);
  }
}

bool is_journal_name(std::string_view name) {
  return name.starts_with(READ_JOURNAL_PREFIX) && name.ends_with(READ_JOURNAL_SUFFIX);
}
bool is_unfinished_journal_name(std::string_view name) {
  constexpr std::string_view MAKING = ".new";
  return name.starts_with(".") && name.ends_with(MAKING) &&
         is_journal_name(name.substr(1, name.size() < 1 + MAKING.size() ? 0 : name.size() - 1 - MAKING.size()));
}

// Takes over the journals in `folder` whose process has ended: logs and remembers their crashed reads,
// then removes them. A journal is kept for a later try when the failures cannot be written down.
void take_over_left_journals(const std::filesystem::path& folder, std::vector<FailedRead>& failed) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  std::vector<LeftJournal> left;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_journal_name(name) && !is_unfinished_journal_name(name)) continue;
    Descriptor fd(::openat(dir_fd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.fd < 0) continue;
    // Each running read holds its journal locked; the system lets go of it when the process ends.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) continue;  // taken over already
    left.push_back({std::string(name), std::move(fd)});
  }
  std::vector<FailedRead> crashed;
  std::vector<std::string> interrupted;
  for (const auto& journal : left)
    if (is_journal_name(journal.name)) read_left_slots(journal.fd.fd, crashed, interrupted);

  bool changed = false;
  for (auto& read : crashed) {
    log::warn(LOG_TARGET, "The program ended while reading " + quoted_path(read.path) +
                              ": the file is recorded as failed and is not read again until its size or "
                              "modification time changes");
    changed |= remember(failed, std::move(read));
  }
  for (const auto& path : interrupted)
    log::info(LOG_TARGET, "The program was stopped while reading " + quoted_path(path) +
                              " without failing there; the file is read again");
  if (!changed || save_failed_reads(folder, failed))
    for (const auto& journal : left) ::unlinkat(dir_fd, journal.name.c_str(), 0);
  ::closedir(dir);
}

std::atomic<unsigned> journal_counter{0};

// Held while the remembered failures are read, changed and written back: several journals may live at
// once in one process (a scan and the reads of files handed over), and each writes back only its own
// changes, merged into the list as it is then.
std::mutex failed_reads_file_mutex;

// Gives the journal file `size` bytes of blocks of its own. A file merely sized has holes, and the first
// store into a hole of a full or over-quota file system kills the process with SIGBUS, at every read.
// Returns 0 or the error.
int reserve_blocks(int fd, std::size_t size) {
  if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return 0;
  if (errno != EOPNOTSUPP) return errno;
  // A file system without the call: the zeros written take the blocks just as well.
  static const char zeros[SLOT_SIZE] = {};
  for (std::size_t at = 0; at < size;) {
    const ssize_t written = ::pwrite(fd, zeros, std::min(sizeof zeros, size - at), static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    at += static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

std::vector<FailedRead> load_failed_reads(const std::filesystem::path& folder) {
  const auto path = failed_reads_path(folder);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return {};
  struct stat st;
  std::optional<std::vector<FailedRead>> parsed;
  if (::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= MAX_FAILED_READS_BYTES) {
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd.fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
      parsed = parse_failed_reads(text);
  }
  if (!parsed) {
    log::warn(LOG_TARGET, "The list of files that once ended the program, " + quoted_path(path.native()) +
                              ", cannot be read; it is started anew");
    return {};
  }
  return std::move(*parsed);
}

struct ReadJournal::Impl {
  TagReads reads;
  std::size_t slots = 0;
  int fd = -1;
  std::filesystem::path journal_path;
  // The journal's slots, shared with the file: a note is a store to memory, no system call, and what
  // was stored is in the page cache whatever becomes of the process.
  char* map = nullptr;
  std::mutex failed_mutex;
  std::vector<FailedRead> failed;  // remembered failures; only shrinks while the files are read
  std::atomic<bool> any_failed{false};
  std::vector<FailedRead> forgotten;  // found changed, to be taken off the list
  // The slots taken by reads that came without a worker number, one bit each.
  std::atomic<std::uint64_t> taken_slots{0};
  // Reads under way, and whether the journal is closing (no read starts any more; the file goes once
  // none is under way). Both sequentially consistent: a read counts itself before it looks at
  // `closing`, the closing journal sets it before it looks at the count, so one of them sees the other.
  std::atomic<std::size_t> reads_under_way{0};
  std::atomic<bool> closing{false};
  std::atomic<bool> file_removed{false};

  // Removes the journal's file, once.
  void remove_file() {
    if (fd >= 0 && !file_removed.exchange(true)) ::unlink(journal_path.c_str());
  }

  // Takes the remembered failures found changed off the list as it is now (other journals may have
  // changed it meanwhile).
  void forget_changed() {
    std::vector<FailedRead> changed;
    {
      std::lock_guard lock(failed_mutex);
      changed = std::exchange(forgotten, {});
    }
    if (changed.empty()) return;
    std::lock_guard lock(failed_reads_file_mutex);
    auto current = load_failed_reads(reads.journal_folder);
    const auto count = std::erase_if(
        current, [&](const FailedRead& f) { return std::find(changed.begin(), changed.end(), f) != changed.end(); });
    if (count > 0) save_failed_reads(reads.journal_folder, current);
  }

  // Counts a read under way for as long as it lives; the last read to end on a closing journal
  // removes its file.
  class UnderWay {
   public:
    explicit UnderWay(Impl& impl) : impl_(impl) { impl_.reads_under_way.fetch_add(1); }
    ~UnderWay() {
      if (impl_.reads_under_way.fetch_sub(1) == 1 && impl_.closing) impl_.remove_file();
    }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

   private:
    Impl& impl_;
  };

  void open_journal(std::size_t workers) {
    const auto& folder = reads.journal_folder;
    const std::string name = std::string(READ_JOURNAL_PREFIX) + std::to_string(::getpid()) + "-" +
                             std::to_string(journal_counter.fetch_add(1)) + std::string(READ_JOURNAL_SUFFIX);
    const auto making = folder / ("." + name + ".new");
    fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Locked before it takes the name other processes look for, so none takes it for a left one.
    const std::size_t size = workers * SLOT_SIZE;
    int error = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : reserve_blocks(fd, size);
    if (error == 0) {
      // Mapped through an opening of its own: a mapping keeps its opening alive after the process has
      // ended, until the system has torn its memory down, and the lock must go with the process.
      void* mapped = MAP_FAILED;
      if (const int map_fd = ::open(making.c_str(), O_RDWR | O_CLOEXEC); map_fd >= 0) {
        mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, map_fd, 0);
        ::close(map_fd);
      }
      if (mapped != MAP_FAILED && ::rename(making.c_str(), (folder / name).c_str()) == 0) {
        journal_path = folder / name;
        map = static_cast<char*>(mapped);
        slots = workers;
        install_crash_handler();
        return;
      }
      error = errno;
      if (mapped != MAP_FAILED) ::munmap(mapped, size);
    }
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
      ::unlink(making.c_str());
    }
    log::warn(LOG_TARGET, "Could not make the journal of tag reads in " + quoted_path(folder.native()) + ": " +
                              std::strerror(error) + "; the files are read without it");
  }

  // The remembered failure this file is, unchanged; a changed one is forgotten.
  std::optional<FailedRead> remembered(const ReadFileState& state) {
    std::lock_guard lock(failed_mutex);
    auto it = std::find_if(failed.begin(), failed.end(), [&](const auto& f) { return same_file(f.state, state); });
    if (it == failed.end()) return std::nullopt;
    if (it->state == state) return *it;
    forgotten.push_back(std::move(*it));
    failed.erase(it);
    return std::nullopt;
  }

  enum class Outcome { Run, Remembered, Closing };

  // Runs `run` with `path` noted in slot `worker`. Not run when the file is a remembered failure,
  // unchanged (logged), nor once the journal is closing. `read` names what is read, for the log.
  template <typename Run>
  Outcome journaled(std::size_t worker, const std::string& path, std::string_view read, Run&& run) {
    const UnderWay under_way(*this);
    if (closing) return Outcome::Closing;
    if (fd < 0 && !any_failed) return run(), Outcome::Run;
    struct stat st;
    // A file that cannot be looked at cannot be opened either: the reader reports it.
    if (::stat(path.c_str(), &st) != 0) return run(), Outcome::Run;
    const ReadFileState state = state_of(st);
    if (any_failed && remembered(state)) {
      log::warn(LOG_TARGET, "Failed to get " + std::string(read) + ": " + debug_quote(SKIPPED_READ) + ". File " +
                                quoted_path(path));
      return Outcome::Remembered;
    }
    if (fd < 0 || worker >= slots || path.size() > PATH_CAPACITY) return run(), Outcome::Run;

    char* slot = map + worker * SLOT_SIZE;
    SlotHeader header;
    header.length = static_cast<std::uint32_t>(path.size());
    header.state = state;
    header.check = slot_check(state, path);
    std::memcpy(slot + sizeof header, path.data(), path.size());
    std::memcpy(slot, &header, sizeof header);
    alternate_stack.ensure();
    active_read = reinterpret_cast<std::uint8_t*>(slot + offsetof(SlotHeader, crashed));
    run();
    active_read = nullptr;
    const SlotHeader cleared;
    std::memcpy(slot, &cleared, sizeof cleared);
    return Outcome::Run;
  }

  // A free slot, taken; `slots` (none) when all are taken.
  std::size_t take_slot() {
    const std::size_t usable = std::min<std::size_t>(slots, 64);
    std::uint64_t taken = taken_slots.load();
    for (;;) {
      std::size_t free = 0;
      while (free < usable && (taken >> free & 1u)) ++free;
      if (free == usable) return slots;
      if (taken_slots.compare_exchange_weak(taken, taken | std::uint64_t{1} << free)) return free;
    }
  }
  void release_slot(std::size_t slot) {
    if (slot < slots) taken_slots.fetch_and(~(std::uint64_t{1} << slot));
  }
};

ReadJournal::ReadJournal(TagReads reads, std::size_t workers) : impl_(std::make_unique<Impl>()) {
  impl_->reads = std::move(reads);
  if (impl_->reads.journal_folder.empty()) return;
  {
    std::lock_guard lock(failed_reads_file_mutex);
    impl_->failed = load_failed_reads(impl_->reads.journal_folder);
    take_over_left_journals(impl_->reads.journal_folder, impl_->failed);
  }
  impl_->any_failed = !impl_->failed.empty();
  if (workers > 0) impl_->open_journal(std::min(workers, MAX_SLOTS));
}

ReadJournal::~ReadJournal() {
  if (impl_->fd >= 0) {
    ::munmap(impl_->map, impl_->slots * SLOT_SIZE);
    impl_->remove_file();
    ::close(impl_->fd);
  }
  impl_->forget_changed();
}

void ReadJournal::close() {
  impl_->closing = true;
  if (impl_->reads_under_way == 0) impl_->remove_file();
  impl_->forget_changed();
}

Result<Track> ReadJournal::read(std::size_t worker, const std::string& path) {
  std::optional<Result<Track>> result;
  switch (impl_->journaled(worker, path, "ID3 tags", [&] { result.emplace(impl_->reads.reader(path)); })) {
    case Impl::Outcome::Run:
      return std::move(*result);
    case Impl::Outcome::Remembered:
      return AppError::tag_read(std::string(SKIPPED_READ));
    case Impl::Outcome::Closing:
      break;
  }
  return AppError::tag_read(std::string(CLOSING_READ));
}

std::optional<std::vector<TagPicture>> ReadJournal::read_pictures(const std::string& path) {
  const std::size_t slot = impl_->take_slot();
  std::optional<std::vector<TagPicture>> pictures;
  impl_->journaled(slot, path, "the embedded cover", [&] { pictures = impl_->reads.picture_reader(path); });
  impl_->release_slot(slot);
  return pictures;
}

}  // namespace orvale
