/*
 * Routes log lines to one replaceable sink and drops lines above an atomic maximum level before
 * taking the mutex. Until the first sink is set, lines are held in bounded memory for
 * take_kept_records to hand over. Setting a sink ends this keeping for good, even if the sink is
 * later cleared.
 */
#include "libs/log/log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace orvale::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
std::atomic<int> max_level{static_cast<int>(Level::Info)};
// Guarded by sink_mutex: whether records are still kept (no sink set yet), and those kept.
bool keeping = true;
KeptRecords kept;
std::size_t kept_bytes = 0;

void keep(Level level, std::string_view target, std::string_view message) {
  const std::size_t bytes = target.size() + message.size();
  // Written as MAX_KEPT_BYTES - kept_bytes so the sum cannot overflow; kept_bytes never exceeds
  // the cap, so the subtraction stays non-negative. A record past either bound only raises
  // dropped.
  if (kept.records.size() >= MAX_KEPT_RECORDS || bytes > MAX_KEPT_BYTES - kept_bytes) {
    ++kept.dropped;
    return;
  }
  kept_bytes += bytes;
  kept.records.push_back({std::time(nullptr), level, std::string(target), std::string(message)});
}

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
  if (current_sink) keeping = false;
  return previous ? *previous : Sink{};
}

KeptRecords take_kept_records() {
  std::lock_guard lock(sink_mutex);
  kept_bytes = 0;
  return std::exchange(kept, {});
}

void set_max_level(Level level) { max_level.store(static_cast<int>(level)); }

bool enabled(Level level) { return static_cast<int>(level) <= max_level.load(); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    // The sink is copied as a shared pointer so it runs outside the lock and stays alive if
    // set_sink replaces it meanwhile.
    sink = current_sink;
    if (!sink && keeping) keep(level, target, message);
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace orvale::log
