// The plugin `sleepblocker`: while the setting `sleepblocker` is on, the program holds one request
// that keeps the system from going to sleep on its own (the display may still turn off). The page
// switches it with the commands `enable` and `disable`; both save the setting first, then change the
// request.
#pragma once

#include <memory>
#include <mutex>

#include "libs/config/manager.h"
#include "libs/error/app_error.h"
#include "libs/ipc/host.h"
#include "libs/ipc/plugin.h"
#include "plugins/sleepblocker/power_request.h"

namespace orvale::plugins::sleepblocker {

inline constexpr const char* LOG_TARGET = "orvale::plugins::sleepblocker";

// Managed state (argument key `nosleep`): the held request behind a lock, and the service that makes
// new ones.
class NoSleepInstance {
 public:
  explicit NoSleepInstance(std::shared_ptr<PowerService> service) : service_(std::move(service)) {}

 private:
  friend Result<void> enable_sleep_blocker(config::ConfigManager&, NoSleepInstance&);
  friend Result<void> disable_sleep_blocker(config::ConfigManager&, NoSleepInstance&);
  friend bool holds_request(NoSleepInstance&);

  std::shared_ptr<PowerService> service_;
  std::mutex mutex_;
  std::unique_ptr<PowerRequest> request_;  // guarded by mutex_; empty at start
};

// True while a request is held (for tests and diagnostics).
bool holds_request(NoSleepInstance& nosleep);

// Clears a held request: NoSleep "Could not clear power save mode for option POWER_REQUEST_TYPE(1)".
Result<void> clear_sleep_requests(PowerRequest& request);

// Saves sleepblocker = true, then replaces any held request by a new, set one and logs
// "Sleepblocker enabled". Failures: the save's error (nothing else changes); NoSleep clear, create
// ("Could not create a PowerRequest") or prevent ("Could not prevent power save mode for option
// POWER_REQUEST_TYPE(1)"). The settings lock is never held together with the request lock.
Result<void> enable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep);

// Saves sleepblocker = false, then clears and drops any held request and logs "Sleepblocker disabled"
// (also when none was held). Failures: the save's error; NoSleep clear (the request stays held).
Result<void> disable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep);

// The setup hook: makes a NoSleepInstance over `service` managed state (the first one managed stays)
// and, when the setting is on, enables blocking. A request the system refuses at start-up is logged
// and start-up goes on; only an unusable settings store fails.
Result<void> setup_sleepblocker_plugin(ipc::Host& host, std::shared_ptr<PowerService> service);

// The plugin: commands `enable` and `disable` (answer null, or the error's text), and the setup hook
// above. A failing setup throws, which the shell reports as a failed application setup.
ipc::Plugin make_sleepblocker_plugin(std::shared_ptr<PowerService> service = make_dbus_power_service());

}  // namespace orvale::plugins::sleepblocker
