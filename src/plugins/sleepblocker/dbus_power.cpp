// Sleep inhibition over GIO's GDBus. Each request owns private bus connections: the portal ends an
// inhibition when the connection that asked for it goes, so the connection lives as long as the request.
// The calls wait for their answers: the plugin makes them on its own worker thread, never on the event
// loop. One cancellable, shared by the service and its requests, lets the program's end cut them short.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "plugins/sleepblocker/power_request.h"

namespace orvale::plugins::sleepblocker {
namespace {

// The time limit of each call a request makes (milliseconds); the shared cancellable can end a
// call sooner.
constexpr int kCallTimeoutMs = 5000;
// Who and why, as logind records them with the inhibition; the portal gets kWhy as its reason
// option.
constexpr const char* kWho = "Orvale";
constexpr const char* kWhy = "Power Save Blocker";
// Suspend only: an idle inhibition would also keep the screen from blanking, and the display may still
// turn itself off while sleep is blocked.
constexpr guint32 kPortalSuspend = 4;

// Copies the text out before the error is freed, so a caller hands over its GError and frees
// nothing itself. A call that failed without setting an error reads "unknown error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// A private connection to a bus; null (with the reason) when it cannot be reached.
GDBusConnection* connect(GBusType bus, const std::optional<std::string>& address, GCancellable* cancellable,
                         std::string& detail) {
  GError* error = nullptr;
  std::string where;
  if (address) {
    where = *address;
  } else {
    // With no address given, the standard address of that bus type is looked up.
    gchar* found = g_dbus_address_get_for_bus_sync(bus, cancellable, &error);
    if (!found) {
      detail = take_message(error);
      return nullptr;
    }
    where = found;
    g_free(found);
  }
  // These flags make a connection of its own that still registers with the bus daemon, so named
  // services can be called. Because the connection is not shared, dropping it ends only this
  // request's inhibitions.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      where.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &error);
  if (!connection) detail = take_message(error);
  return connection;
}

// A request owns the connections it is given: either may be null, but create never makes one with
// both null. It holds at most one inhibition: a logind descriptor in fd_ or a portal request path
// in portal_handle_.
class DbusPowerRequest : public PowerRequest {
 public:
  // Takes its own reference on the cancellable, so the cancellable stays valid even if the service
  // is destroyed first.
  DbusPowerRequest(GDBusConnection* system, GDBusConnection* session, GCancellable* cancellable)
      : system_(system), session_(session), cancellable_(G_CANCELLABLE(g_object_ref(cancellable))) {}
  // Clears before dropping the connections, because the portal Close call needs session_; a
  // refusal is ignored here.
  ~DbusPowerRequest() override {
    std::string ignored;
    clear(ignored);
    if (system_) g_object_unref(system_);
    if (session_) g_object_unref(session_);
    g_object_unref(cancellable_);
  }

  bool set(std::string& detail) override {
    // An inhibition already held makes set succeed with no new call.
    if (fd_ >= 0 || !portal_handle_.empty()) return true;
    std::string logind_detail = "no system bus";
    if (system_ && inhibit_logind(logind_detail)) return true;
    std::string portal_detail = "no session bus";
    // The portal is tried only when logind failed or there is no system connection. For example,
    // with no system bus and a portal error, detail reads "logind: no system bus; portal: "
    // followed by that error.
    if (session_ && inhibit_portal(portal_detail)) return true;
    detail = "logind: " + logind_detail + "; portal: " + portal_detail;
    return false;
  }

  bool clear(std::string& detail) override {
    if (fd_ >= 0) {
      // Closing the descriptor is what ends a logind inhibition.
      ::close(fd_);
      fd_ = -1;
    }
    // If Close fails, the handle is kept, so a later clear asks again; the descriptor above is
    // already closed by then.
    if (!portal_handle_.empty()) {
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(session_, "org.freedesktop.portal.Desktop", portal_handle_.c_str(),
                                                    "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &error);
      if (!reply) {
        detail = take_message(error);
        return false;
      }
      g_variant_unref(reply);
      portal_handle_.clear();
    }
    return true;
  }

 private:
  bool inhibit_logind(std::string& detail) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        system_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", kWho, kWhy, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &fds, cancellable_, &error);
    if (!reply) {
      detail = take_message(error);
      return false;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The "h" value is an index into the list that came with the reply. g_unix_fd_list_get returns
    // a duplicate that this request owns, so dropping the list afterwards does not end the
    // inhibition.
    int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds) g_object_unref(fds);
    if (fd < 0) {
      detail = error ? take_message(error) : "no file descriptor in the reply";
      return false;
    }
    fd_ = fd;
    return true;
  }

  bool inhibit_portal(std::string& detail) {
    GError* error = nullptr;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kWhy));
    GVariant* reply = g_dbus_connection_call_sync(
        session_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit",
        "Inhibit", g_variant_new("(sua{sv})", "", kPortalSuspend, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &error);
    if (!reply) {
      detail = take_message(error);
      return false;
    }
    const gchar* handle = nullptr;
    // "&o" only borrows the string from the reply, so it is copied into portal_handle_ before the
    // reply is released.
    g_variant_get(reply, "(&o)", &handle);
    portal_handle_ = handle;
    g_variant_unref(reply);
    return true;
  }

  GDBusConnection* system_;
  GDBusConnection* session_;
  GCancellable* cancellable_;
  int fd_ = -1;
  std::string portal_handle_;
};

// Each create opens new connections, so every request has its own; one cancellable covers all of
// them.
class DbusPowerService : public PowerService {
 public:
  DbusPowerService(std::optional<std::string> system, std::optional<std::string> session)
      : system_(std::move(system)), session_(std::move(session)), cancellable_(g_cancellable_new()) {}
  ~DbusPowerService() override { g_object_unref(cancellable_); }
  DbusPowerService(const DbusPowerService&) = delete;
  DbusPowerService& operator=(const DbusPowerService&) = delete;

  std::unique_ptr<PowerRequest> create(std::string& detail) override {
    // "left out" stays as the reason only for a bus whose address is empty; connect replaces it
    // when a connection fails. For example, system "" and an unreachable session bus give "system
    // bus: left out; session bus: " followed by that error.
    std::string system_detail = "left out", session_detail = "left out";
    GDBusConnection* system =
        (system_ && system_->empty()) ? nullptr : connect(G_BUS_TYPE_SYSTEM, system_, cancellable_, system_detail);
    GDBusConnection* session =
        (session_ && session_->empty()) ? nullptr : connect(G_BUS_TYPE_SESSION, session_, cancellable_, session_detail);
    // One usable bus is enough; set tries whichever one the request has.
    if (!system && !session) {
      detail = "system bus: " + system_detail + "; session bus: " + session_detail;
      return nullptr;
    }
    return std::make_unique<DbusPowerRequest>(system, session, cancellable_);
  }

  // The cancellable is never reset, so every later call with it fails at once, including those of
  // requests made before.
  void cancel() override { g_cancellable_cancel(cancellable_); }

 private:
  std::optional<std::string> system_;
  std::optional<std::string> session_;
  GCancellable* cancellable_;
};

}  // namespace

std::shared_ptr<PowerService> make_dbus_power_service(std::optional<std::string> system_bus_address,
                                                      std::optional<std::string> session_bus_address) {
  return std::make_shared<DbusPowerService>(std::move(system_bus_address), std::move(session_bus_address));
}

}  // namespace orvale::plugins::sleepblocker
