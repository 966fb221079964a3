#include "libs/log/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orvale::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
std::atomic<int> max_level{static_cast<int>(Level::Info)};

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

Sink set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  auto previous = std::move(current_sink);
  current_sink = std::move(next);
  return previous ? *previous : Sink{};
}

void set_max_level(Level level) { max_level.store(static_cast<int>(level)); }

bool enabled(Level level) { return static_cast<int>(level) <= max_level.load(); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace orvale::log
