/*
 * Loads, repairs and stores the settings file. At start-up, load_or_replace_config reads and
 * parses config.toml. It rewrites the file in canonical form when the text differs, or sets an
 * unusable file aside and writes the defaults. ConfigManager then holds the record under a
 * shared_mutex. change applies an edit under the exclusive side, releases it, and calls save,
 * which writes the file under write_mutex_ while holding the shared side. An edit that throws sets
 * poisoned_, and from then on get, save and change fail.
 */
#include "libs/config/manager.h"

#include <cerrno>
#include <cstdio>

#include "libs/config/toml_form.h"
#include "libs/error/io_error.h"
#include "libs/log/log.h"
#include "libs/utils/file_io.h"

namespace orvale::config {
namespace {

constexpr std::string_view kLogTarget = "orvale::plugins::config";

AppError poisoned() { return AppError::config(kPoisonedLockText); }

}  // namespace

Result<void> save_config_file(const std::filesystem::path& path, const Config& config) {
  // A read-only config.toml is refused, not replaced; the first save makes the storage folder.
  const utils::ReplaceOptions options{.refuse_read_only = true, .create_folders = true};
  if (auto failure = utils::replace_file_atomically(path, write_config_toml(config), options))
    return io_error(failure->error);
  return {};
}

Result<Config> load_or_replace_config(const std::filesystem::path& path) {
  auto bytes = read_config_bytes(path);
  // A read failure is turned into the same failure type as a parse failure, so both take the
  // replace path below.
  auto loaded = bytes.ok() ? read_config_toml(bytes.value()) : ReadResult<Config>::failure(bytes.description());
  if (loaded.ok()) {
    Config config = std::move(loaded).value();
    // A file that already holds its normal form is left alone: a start on a full disk (the database's
    // write-ahead log may hold the space until it opens) must not fail on a rewrite that changes nothing.
    if (bytes.value() == write_config_toml(config)) return config;
    // Reached when the text differs from the canonical form, for example when keys are out of
    // order or there are comments or unknown keys.
    if (auto saved = save_config_file(path, config); !saved) return saved.take_error();
    return config;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing and is
  // renamed. A missing path, or an error while checking it, skips the rename.
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
    std::filesystem::path bad = path;
    bad += ".bad";
    // A failed rename returns before the defaults are written, so the unusable file is never
    // overwritten.
    if (std::rename(path.c_str(), bad.c_str()) != 0) return io_error_from_errno(errno);
  }
  Config defaults = default_config();
  if (auto saved = save_config_file(path, defaults); !saved) return saved.take_error();
  return defaults;
}

ConfigManager::ConfigManager(std::filesystem::path path, Config config)
    : path_(std::move(path)), config_(std::move(config)) {}

Result<Config> ConfigManager::get() const {
  // The shared side lets readers run together. A copy is returned so callers hold nothing guarded.
  std::shared_lock guard(lock_);
  if (poisoned_) return poisoned();
  return clone_config(config_);
}

Result<void> ConfigManager::save() const {
  // write_mutex_ is taken before lock_. change takes lock_ alone and releases it before saving, so
  // the two locks are never taken in the opposite order.
  std::lock_guard one_writer(write_mutex_);
  std::shared_lock guard(lock_);
  if (poisoned_) return poisoned();
  if (auto written = save_config_file(path_, config_); !written) return written;
  log::info(kLogTarget, "Config updated");
  return {};
}

// The inner scope releases the exclusive side before save takes the shared side on the same
// thread. If save then fails, the record keeps the edit.
Result<void> ConfigManager::change(const std::function<void(Config&)>& edit) {
  {
    std::unique_lock guard(lock_);
    if (poisoned_) return poisoned();
    try {
      edit(config_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }
  return save();
}

Result<void> ConfigManager::set_config(Config config) {
  return change([&](Config& c) { c = std::move(config); });
}
Result<void> ConfigManager::set_sleepblocker(bool value) {
  return change([&](Config& c) { c.sleepblocker = value; });
}
Result<void> ConfigManager::set_menu_bar_visible(bool value) {
  return change([&](Config& c) { c.menu_bar_visible = value; });
}
Result<void> ConfigManager::set_default_view(DefaultView value) {
  return change([&](Config& c) { c.default_view = value; });
}

void ConfigManager::poison() {
  std::unique_lock guard(lock_);
  poisoned_ = true;
}

}  // namespace orvale::config
