// Test doubles shared by the sleep-blocker tests: the shared host (support/fake_host.h), a log
// recorder and a temporary settings store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "libs/config/manager.h"
#include "libs/log/log.h"
#include "support/fake_host.h"

namespace orvale::testing {

// Records every log line as "LEVEL target: message" while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    log::set_max_level(log::Level::Info);
    previous_ = log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(log::level_name(level)) + " " + std::string(target) + ": " + std::string(message));
    });
  }
  ~LogRecorder() { log::set_sink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines of one target, messages only.
  std::vector<std::string> messages(const std::string& target) {
    std::vector<std::string> out;
    const std::string prefix = target + ": ";
    for (const auto& line : lines()) {
      auto at = line.find(' ');
      if (line.compare(at + 1, prefix.size(), prefix) == 0) out.push_back(line.substr(at + 1 + prefix.size()));
    }
    return out;
  }

 private:
  log::Sink previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A settings store over config.toml in a fresh temporary folder.
class TempConfig {
 public:
  explicit TempConfig(bool sleepblocker = false) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvale-sleep-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    config::Config record;
    record.sleepblocker = sleepblocker;
    manager = std::make_shared<config::ConfigManager>(dir_ / "config.toml", record);
  }
  ~TempConfig() { std::filesystem::remove_all(dir_); }
  // The sleepblocker line of the file, or "" when the file was never written.
  std::string file_line() const {
    std::ifstream in(dir_ / "config.toml");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("sleepblocker = ", 0) == 0) return line;
    return "";
  }
  std::shared_ptr<config::ConfigManager> manager;

 private:
  std::filesystem::path dir_;
};

}  // namespace orvale::testing
