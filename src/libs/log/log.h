// The process-wide log facade. Library code writes through these functions; the shell installs
// the real outputs (standard output, the page, orvale.log) at start-up. Without a sink, lines go nowhere,
// but for those written before the first sink was set (kept for the outputs; see take_kept_records).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The level's upper-case name: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
const char* level_name(Level level);

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Replaces the sink and returns the previous one. Thread-safe.
Sink set_sink(Sink sink);

// Records written before the first sink is set are kept for it: the program reads the files it was
// opened with, and takes over what a run that crashed left, before its log outputs exist. The first
// MAX_KEPT_RECORDS of them are kept, within MAX_KEPT_BYTES of text; later ones are only counted.
// Once a sink has been set nothing more is kept.
inline constexpr std::size_t MAX_KEPT_RECORDS = 1000;
inline constexpr std::size_t MAX_KEPT_BYTES = 1 << 20;

struct KeptRecord {
  std::time_t when = 0;
  Level level = Level::Info;
  std::string target;
  std::string message;
};

struct KeptRecords {
  std::vector<KeptRecord> records;  // in the order they were written
  std::size_t dropped = 0;          // written past the bounds, not kept
};

// Hands over (once) the records kept before the first sink was set, for the outputs to write.
KeptRecords take_kept_records();
// Lines above this level are dropped before they reach the sink. Default: Info.
void set_max_level(Level level);
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

}  // namespace orvale::log
