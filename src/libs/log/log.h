// The process-wide log facade. Library code writes through these functions; the shell installs
// the real outputs (standard output, the page, orvale.log) at start-up. Without a sink, lines go nowhere.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvale::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The level's upper-case name: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
const char* level_name(Level level);

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Replaces the sink and returns the previous one. Thread-safe.
Sink set_sink(Sink sink);
// Lines above this level are dropped before they reach the sink. Default: Info.
void set_max_level(Level level);
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

}  // namespace orvale::log
