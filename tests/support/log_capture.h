// Collects the log lines written while it lives, as "LEVEL target message".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "libs/log/log.h"

namespace orvale::testing {

class LogCapture {
 public:
  LogCapture() {
    previous_ = log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(log::level_name(level)) + " " + std::string(target) + " " + std::string(message));
    });
  }
  ~LogCapture() { log::set_sink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The messages logged under `target`, without level and target.
  std::vector<std::string> messages(const std::string& target) {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      auto space = line.find(' ');
      if (line.compare(space + 1, target.size() + 1, target + " ") == 0)
        out.push_back(line.substr(space + target.size() + 2));
    }
    return out;
  }

 private:
  log::Sink previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace orvale::testing
