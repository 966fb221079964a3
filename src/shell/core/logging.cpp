#include "shell/core/logging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace orvale::shell {
namespace {

AppError errno_error(const std::string& what) { return AppError::io(what + ": " + std::strerror(errno)); }

}  // namespace

std::string format_log_line(std::time_t when, log::Level level, std::string_view target, std::string_view message) {
  // Lines come in runs within one second: the stamp is written once per second and thread.
  thread_local std::time_t stamp_time = -1;
  thread_local char stamp[40];
  thread_local std::size_t stamp_length = 0;
  if (when != stamp_time || stamp_length == 0) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    const int n = std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    stamp_length = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof stamp - 1) : 0;
    stamp_time = when;
  }
  const std::string_view colour = level == log::Level::Error  ? "\x1b[31m"
                                  : level == log::Level::Warn ? "\x1b[33m"
                                                              : "\x1b[37m";
  const std::string_view name = log::level_name(level);
  constexpr std::string_view reset = "\x1b[0m][";
  std::string line;
  line.reserve(stamp_length + colour.size() + name.size() + reset.size() + target.size() + 2 + message.size());
  line.append(stamp, stamp_length);
  line += colour;
  line += name;
  line += reset;
  line += target;
  line += "] ";
  line += message;
  return line;
}

bool log_record_passes(log::Level level, std::string_view target) {
  if (static_cast<int>(level) > static_cast<int>(log::Level::Info)) return false;
  bool tag_reader = target == kTagReaderTarget || (target.size() > kTagReaderTarget.size() + 2 &&
                                                   target.substr(0, kTagReaderTarget.size()) == kTagReaderTarget &&
                                                   target.substr(kTagReaderTarget.size(), 2) == "::");
  return !tag_reader || level == log::Level::Error;
}

int page_level(log::Level level) {
  switch (level) {
    case log::Level::Trace:
      return 1;
    case log::Level::Debug:
      return 2;
    case log::Level::Info:
      return 3;
    case log::Level::Warn:
      return 4;
    case log::Level::Error:
      return 5;
  }
  return 3;
}

LogFile::~LogFile() { close_fd(); }

void LogFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
  locked_ = false;
}

Result<void> LogFile::open_fd() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return errno_error("Could not open " + path_);
  // Held for the life of the process; a second launch of the program does not get it.
  locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  struct stat st {};
  const bool known = ::fstat(fd_, &st) == 0;
  size_ = known ? static_cast<std::uint64_t>(st.st_size) : 0;
  dev_ = known ? static_cast<std::uint64_t>(st.st_dev) : 0;
  ino_ = known ? static_cast<std::uint64_t>(st.st_ino) : 0;
  next_check_ = now() + kCheckInterval;
  return {};
}

// Without the lock, another process owns the file: the run before a restart, still ending, or the
// running instance while this is a launch about to hand over. When the owner has rotated the file,
// the name now belongs to a new file; when the owner has ended, the lock is free. Looked at before
// every line: lines written to a file the owner has deleted would be lost.
void LogFile::follow_owner() {
  if (fd_ < 0 || locked_) return;
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || static_cast<std::uint64_t>(named.st_ino) != ino_ ||
      static_cast<std::uint64_t>(named.st_dev) != dev_) {
    close_fd();  // reopened by the caller, under the name
    return;
  }
  size_ = static_cast<std::uint64_t>(named.st_size);  // the owner's lines count, once this one takes over
  locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

// The owner's look under the name, once per check interval: the size with the lines other processes
// appended, or, when the file was removed or replaced, a close so that the caller opens the file that
// has the name now.
void LogFile::check_name() {
  next_check_ = now() + kCheckInterval;
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) {
    if (errno == ENOENT) close_fd();
    return;  // any other failure says nothing about the file: keep writing to it
  }
  if (static_cast<std::uint64_t>(named.st_ino) != ino_ || static_cast<std::uint64_t>(named.st_dev) != dev_) {
    close_fd();
    return;
  }
  size_ = static_cast<std::uint64_t>(named.st_size);
}

Result<void> LogFile::open(const std::string& folder, const std::string& name, std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return AppError::io("Could not create " + folder + ": " + ec.message());
  }
  close_fd();
  path_ = (std::filesystem::path(folder) / name).string();
  if (auto r = open_fd(); !r) return r;
  if (size_ >= limit_) return rotate();
  return {};
}

Result<void> LogFile::rotate() {
  // Only the owner of the file rotates it; another instance keeps appending to the same file.
  if (!locked_) return {};
  close_fd();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    auto error = errno_error("Could not delete " + path_);
    // Keep the full file open for the lines to come; a failed reopen is retried at the next line.
    if (auto reopened = open_fd(); !reopened) {
      reopen_failure_reported_ = true;  // the caller reports both
      return AppError::io(error.display() + "; " + reopened.error().display());
    }
    return error;
  }
  if (auto reopened = open_fd(); !reopened) {
    reopen_failure_reported_ = true;  // the caller reports this one
    return reopened;
  }
  return {};
}

Result<LogFile::Outcome> LogFile::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return AppError::io("log file is not open");
  if (!locked_)
    follow_owner();
  else if (now() >= next_check_)
    check_name();
  if (fd_ < 0) {
    if (auto reopened = open_fd(); !reopened) {
      if (std::exchange(reopen_failure_reported_, true)) return Outcome::Dropped;
      return reopened.take_error();
    }
  }
  reopen_failure_reported_ = false;
  const std::size_t length = line.size() + 1;
  if (size_ > 0 && size_ + length > limit_) {
    if (auto r = rotate(); !r) return r.take_error();
  }
  // The line and its line feed in one call, so that the line is never split by another writer's.
  char feed = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&feed, 1}};
  iovec* next = parts;
  int left = 2;
  while (left > 0) {
    ssize_t n = ::writev(fd_, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("Could not write " + path_);
    }
    auto done = static_cast<std::size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {  // a short write: go on from where it stopped
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  size_ += length;
  return Outcome::Written;
}

LogFacility::~LogFacility() {
  if (installed_) log::set_sink({});
}

void LogFacility::install() {
  installed_ = true;
  log::set_max_level(log::Level::Info);
  log::set_sink(
      [this](log::Level level, std::string_view target, std::string_view message) { record(level, target, message); });
  // What was logged before there were outputs, each record with the time it was made.
  const log::KeptRecords kept = log::take_kept_records();
  for (const auto& r : kept.records) record_at(r.when, r.level, r.target, r.message);
  if (kept.dropped > 0)
    record(log::Level::Warn, "orvale",
           std::to_string(kept.dropped) + (kept.dropped == 1
                                               ? " log record made before the log was set up was not kept"
                                               : " log records made before the log was set up were not kept"));
}

void LogFacility::record(log::Level level, std::string_view target, std::string_view message) {
  record_at(std::time(nullptr), level, target, message);
}

void LogFacility::record_at(std::time_t when, log::Level level, std::string_view target, std::string_view message) {
  if (!log_record_passes(level, target)) return;
  std::string line = format_log_line(when, level, target, message);
  if (out_) {
    std::lock_guard lock(out_mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  if (to_page_) to_page_(line, page_level(level));
  if (auto r = file_.write_line(line); !r) {
    std::fprintf(stderr, "Failed to write log line %s: %s\n", line.c_str(), r.error().display().c_str());
  }
}

}  // namespace orvale::shell
