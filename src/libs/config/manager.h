// ConfigManager: the settings record for the whole run, behind a reader-writer lock, and the only
// writer of config.toml once start-up is over. Every change rewrites the whole file.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "libs/config/config.h"
#include "libs/error/app_error.h"

namespace orvale::config {

// The lock's own message when a holder of the exclusive side failed part-way.
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// The settings file inside the storage folder.
inline std::filesystem::path config_path(const std::filesystem::path& storage_dir) {
  return storage_dir / "config.toml";
}

// Writes the whole record to `path` as write_config_toml renders it (utils::replace_file_atomically: a
// read-only file is refused, a missing folder is created). No lock, no log line. Start-up uses it before the store
// exists.
Result<void> save_config_file(const std::filesystem::path& path, const Config& config);

// Start-up's settings step: loads `path`; a usable file is written back at once in the canonical form
// (not touched at all when it already holds exactly that text), anything else (missing, unreadable, not UTF-8, not
// TOML, a wrong type, an unknown variant, a non-finite number) is replaced by the defaults, silently. An existing file
// that could not be used is first renamed to `config.toml.bad` beside it, so nothing the user wrote is lost. Fails only
// when the file cannot be written (or the unusable one cannot be set aside): start-up then prints
// "[init] Error during initialization: " + error.display() and ends with exit code 1.
Result<Config> load_or_replace_config(const std::filesystem::path& path);

class ConfigManager {
 public:
  ConfigManager(std::filesystem::path path, Config config);
  ConfigManager(const ConfigManager&) = delete;
  ConfigManager& operator=(const ConfigManager&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A full copy of the record.
  Result<Config> get() const;
  // Writes the file from a copy of the record and logs "Config updated". A failed write is an `IO`
  // error with the system's text; the record keeps its values.
  Result<void> save() const;

  // Each changes the record under the exclusive side, releases it, then saves.
  Result<void> set_config(Config config);
  Result<void> set_sleepblocker(bool value);
  Result<void> set_menu_bar_visible(bool value);
  Result<void> set_default_view(DefaultView value);

  // Leaves the lock as a holder that failed part-way would: every later operation fails with
  // `Config` "poisoned lock: another task failed inside". Nothing in the program calls it on purpose.
  void poison();

 private:
  Result<void> change(const std::function<void(Config&)>& edit);

  const std::filesystem::path path_;
  mutable std::shared_mutex lock_;
  bool poisoned_ = false;  // guarded by lock_
  Config config_;          // guarded by lock_
  // One file write at a time, the copy taken inside it, so the last save always carries the latest record.
  mutable std::mutex write_mutex_;
};

}  // namespace orvale::config
