// The system's sleep inhibition behind a small interface: a service that creates requests, and a
// request that is set (sleep blocked) and cleared. The real one talks to systemd-logind or the
// desktop portal over D-Bus; tests use fakes.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orvale::plugins::sleepblocker {

class PowerRequest {
 public:
  virtual ~PowerRequest() = default;
  // Starts blocking system sleep. On refusal returns false with the system's reason in `detail`.
  virtual bool set(std::string& detail) = 0;
  // Stops blocking; clearing a request that is not set succeeds. On refusal returns false with `detail`.
  virtual bool clear(std::string& detail) = 0;
};

class PowerService {
 public:
  virtual ~PowerService() = default;
  // A new request, not yet set; null with the reason in `detail` when none can be made.
  virtual std::unique_ptr<PowerRequest> create(std::string& detail) = 0;
  // For the program's end, from any thread: the calls under way of this service and of its requests,
  // and every later one, give up at once (refused) instead of waiting for the system. For good.
  virtual void cancel() {}
};

// Inhibits through org.freedesktop.login1.Manager.Inhibit ("sleep:idle", mode "block"; the returned
// file descriptor is held while the request is set) on the system bus, or, when logind refuses or is
// not there, through org.freedesktop.portal.Inhibit (suspend only) on the session bus.
// A bus address left unset is the standard one of that bus; an empty address leaves that bus out.
std::shared_ptr<PowerService> make_dbus_power_service(std::optional<std::string> system_bus_address = std::nullopt,
                                                      std::optional<std::string> session_bus_address = std::nullopt);

}  // namespace orvale::plugins::sleepblocker
