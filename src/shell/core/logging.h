// The log facility: one line form for every output (standard output, the page's `log://log` event,
// orvale.log in the storage folder), the level rules and the 50,000-byte rule of the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "libs/error/app_error.h"
#include "libs/log/log.h"

namespace orvale::shell {

constexpr std::uint64_t kLogFileLimit = 50'000;
// Records of the audio metadata reader, or below it, pass only at Error.
constexpr std::string_view kTagReaderTarget = "taglib";

// "[YYYY-MM-DD][hh:mm:ss][<ESC>[37mINFO<ESC>[0m][target] message" in UTC, without a line feed.
std::string format_log_line(std::time_t when, log::Level level, std::string_view target, std::string_view message);
// Info and above, except the tag reader's records below Error.
bool log_record_passes(log::Level level, std::string_view target);

// orvale.log: appended whole lines; deleted and started anew when a line would take it past the limit.
// The file is locked while this object owns it: a second launch that cannot take the lock never
// deletes or truncates the running instance's file. An object that did not get the lock (the run
// started by a restart, while the run before it is still ending) tries again at each line, and
// follows the owner's rotation to the file that now has the name.
//
// The owner counts the size of the file in the process. Only another process's appends (a second
// launch before it hands over) or a file removed under it escape that count, and these are looked for
// under the file's name once per check interval, not at every line: a flood of lines then costs one
// write each.
class LogFile {
 public:
  // What became of a line that did not fail.
  enum class Outcome {
    Written,
    // Not written: the file is closed after a failed reopen that was already reported, and reopening
    // it failed again. The next line tries again.
    Dropped,
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kCheckInterval{1000};

  // `clock` stands in for the steady clock in tests.
  explicit LogFile(Clock clock = {}) : clock_(std::move(clock)) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the folder when needed, opens (creating) the file for appending, rotates a full file.
  Result<void> open(const std::string& folder, const std::string& name, std::uint64_t limit = kLogFileLimit);
  // Writes the line and a line feed as one piece. A file left closed by a failed rotation is reopened
  // first; the first failure to reopen it is an error, later ones until it opens again are Dropped.
  Result<Outcome> write_line(std::string_view line);
  // The size as counted: the file's size at the last check plus what this object wrote since.
  std::uint64_t size() const { return size_; }
  bool owns_file() const { return locked_; }
  const std::string& path() const { return path_; }

 private:
  std::chrono::steady_clock::time_point now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  Result<void> rotate();
  Result<void> open_fd();
  void close_fd();
  void follow_owner();
  void check_name();
  Clock clock_;
  std::string path_;
  std::uint64_t limit_ = kLogFileLimit;
  std::uint64_t size_ = 0;
  int fd_ = -1;
  // The open file's identity, to tell it from a file that has since taken its name.
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;
  std::chrono::steady_clock::time_point next_check_{};
  bool locked_ = false;
  bool reopen_failure_reported_ = false;
  std::mutex mutex_;
};

// The three outputs behind the log facade. `to_page` receives the line and the level number
// (1 Trace .. 5 Error) and must not block.
class LogFacility {
 public:
  using PageOutput = std::function<void(const std::string& line, int level)>;
  LogFacility(std::FILE* out, PageOutput to_page) : out_(out), to_page_(std::move(to_page)) {}
  // Uninstalls the sink when this facility was installed, so the facade never calls into a destroyed one.
  ~LogFacility();
  LogFacility(const LogFacility&) = delete;
  LogFacility& operator=(const LogFacility&) = delete;
  Result<void> open_file(const std::string& storage_dir) { return file_.open(storage_dir, "orvale.log"); }
  // Installs this facility as the sink of the log facade, and writes the records made before any sink
  // was set (log::take_kept_records), with the time each was made.
  void install();
  void record(log::Level level, std::string_view target, std::string_view message);
  LogFile& file() { return file_; }

 private:
  void record_at(std::time_t when, log::Level level, std::string_view target, std::string_view message);
  std::FILE* out_;
  PageOutput to_page_;
  std::mutex out_mutex_;
  LogFile file_;
  bool installed_ = false;
};

// The page's level number of a record.
int page_level(log::Level level);

}  // namespace orvale::shell
