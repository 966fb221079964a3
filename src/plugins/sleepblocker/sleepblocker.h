// The plugin `sleepblocker`: while the setting `sleepblocker` is on, the program holds one request
// that keeps the system from going to sleep on its own (the display may still turn off). The page
// switches it with the commands `enable` and `disable`; both save the setting first, then change the
// request. The event loop never waits for the system: that work runs on the plugin's own worker thread.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <mutex>

#include "libs/config/manager.h"
#include "libs/error/app_error.h"
#include "libs/ipc/host.h"
#include "libs/ipc/plugin.h"
#include "plugins/sleepblocker/power_request.h"

namespace orvale::plugins::sleepblocker {

inline constexpr const char* LOG_TARGET = "orvale::plugins::sleepblocker";

// Managed state (argument key `nosleep`): the held request behind a lock, the service that makes new
// ones, and one worker thread for the jobs that change the request. A D-Bus call may take seconds (a
// portal that never answers holds each call for its whole time limit), so the commands and the start-up
// queue their work there and return: jobs run one at a time, in the order they were queued, each seeing
// what the one before left.
class NoSleepInstance {
 public:
  explicit NoSleepInstance(std::shared_ptr<PowerService> service);
  // Drops the jobs still queued, has the service's calls under way give up (PowerService::cancel) and
  // waits for the worker to end. The held request is let go of without asking the system: it ends with
  // the process. Not from a job.
  ~NoSleepInstance();
  NoSleepInstance(const NoSleepInstance&) = delete;
  NoSleepInstance& operator=(const NoSleepInstance&) = delete;

  // Queues `job` for the worker thread, after every job queued before it; never runs it on the
  // caller's thread. A job may use this instance: the instance outlives its jobs.
  void post(std::function<void()> job);
  // Waits until every job queued before the call has run (for tests). Not from a job.
  void drain();

 private:
  friend Result<void> enable_sleep_blocker(config::ConfigManager&, NoSleepInstance&);
  friend Result<void> disable_sleep_blocker(config::ConfigManager&, NoSleepInstance&);
  friend bool holds_request(NoSleepInstance&);

  std::shared_ptr<PowerService> service_;
  std::mutex mutex_;
  std::unique_ptr<PowerRequest> request_;  // guarded by mutex_; empty at start

  boost::asio::thread_pool worker_{1};  // one thread: its jobs run one at a time, first in first out
};

// True while a request is held (for tests and diagnostics).
bool holds_request(NoSleepInstance& nosleep);

// Clears a held request: NoSleep "Could not clear power save mode for option POWER_REQUEST_TYPE(1)".
Result<void> clear_sleep_requests(PowerRequest& request);

// The two changes, run where they are called and waiting for the system: the plugin runs them on the
// instance's worker (NoSleepInstance::post).
//
// Saves sleepblocker = true, then replaces any held request by a new, set one and logs
// "Sleepblocker enabled". Failures: the save's error (nothing else changes); NoSleep clear, create
// ("Could not create a PowerRequest") or prevent ("Could not prevent power save mode for option
// POWER_REQUEST_TYPE(1)"). The settings lock is never held together with the request lock.
Result<void> enable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep);

// Saves sleepblocker = false, then clears and drops any held request and logs "Sleepblocker disabled"
// (also when none was held). Failures: the save's error; NoSleep clear (the request stays held).
Result<void> disable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep);

// The setup hook: makes a NoSleepInstance over `service` managed state (the first one managed stays)
// and, when the setting is on, queues the enable on its worker and returns without waiting for it. A
// request the system refuses is logged ("Sleepblocker could not be enabled at start-up: ...") and the
// program goes on; only an unusable settings store fails the hook.
Result<void> setup_sleepblocker_plugin(ipc::Host& host, std::shared_ptr<PowerService> service);

// The plugin: commands `enable` and `disable` (queued on the worker; the call is answered, null or the
// error's text, once the change is done), and the setup hook above. A failing setup throws, which the
// shell reports as a failed application setup.
ipc::Plugin make_sleepblocker_plugin(std::shared_ptr<PowerService> service = make_dbus_power_service());

}  // namespace orvale::plugins::sleepblocker
