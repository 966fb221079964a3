// Test doubles shared by the sleep-blocker tests: the shared host and log capture (support/) and a
// temporary settings store.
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
#include "support/log_capture.h"

namespace orvale::testing {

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
