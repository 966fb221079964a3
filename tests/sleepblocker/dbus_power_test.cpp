// The D-Bus sleep inhibition against fakes of logind and of the desktop portal (python-dbusmock) on a
// private bus of the test's own, and with no bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plugins/sleepblocker/sleepblocker.h"
#include "sleepblocker/fakes.h"

using namespace orvale;
using namespace orvale::plugins::sleepblocker;
using orvale::testing::LogCapture;
using orvale::testing::TempConfig;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestPath = "/org/freedesktop/portal/desktop/request/1_1/orvale";

bool dbusmock_available() {
  static const bool available =
      std::system((std::string(kPython) + " -c 'import dbusmock' >/dev/null 2>&1").c_str()) == 0 &&
      std::system("command -v dbus-daemon >/dev/null 2>&1") == 0;
  return available;
}

// A private message bus with one dbusmock service on it; both end with the fixture.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dbusmock_available()) GTEST_SKIP() << "python3-dbusmock or dbus-daemon missing";
    FILE* out = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    ASSERT_TRUE(out);
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = line;
    if (std::fgets(line, sizeof line, out)) daemon_pid_ = std::atoi(line);
    ::pclose(out);
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    ASSERT_FALSE(address_.empty());
    ASSERT_GT(daemon_pid_, 0);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(connection_) << (error ? error->message : "");
  }

  void TearDown() override {
    if (mock_pid_ > 0) {
      ::kill(mock_pid_, SIGTERM);
      ::waitpid(mock_pid_, nullptr, 0);
    }
    if (connection_) g_object_unref(connection_);
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
  }

  // Starts `python3 -m dbusmock ARGS...` against the private bus (as either bus) and waits for `name`.
  void start_mock(const std::vector<std::string>& args, const std::string& name) {
    mock_pid_ = ::fork();
    if (mock_pid_ == 0) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      std::vector<std::string> all = {kPython, "-m", "dbusmock"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(kPython, argv.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             g_variant_new("(s)", name.c_str()));
      gboolean has = FALSE;
      if (owner) {
        g_variant_get(owner, "(b)", &has);
        g_variant_unref(owner);
      }
      if (has) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the mock of " << name << " did not start";
  }

  GVariant* call(const char* bus_name, const char* path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, bus_name, path, iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) g_error_free(error);
    return reply;
  }

  // logind's current inhibitors as "what|who|why|mode".
  std::vector<std::string> inhibitors() {
    std::vector<std::string> out;
    GVariant* reply = call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "ListInhibitors", nullptr);
    if (!reply) return {"(no answer)"};
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(ssssuu))", &iter);
    const gchar *what, *who, *why, *mode;
    guint32 uid, pid;
    while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
      out.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }

  // Waits until logind's inhibitors equal `expected` (the mock drops one when its descriptor closes).
  bool inhibitors_become(const std::vector<std::string>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (inhibitors() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The method names a dbusmock object was called with, each followed by its arguments' text form.
  std::vector<std::string> mock_calls(const char* bus_name, const char* path) {
    std::vector<std::string> out;
    GVariant* reply = call(bus_name, path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (!reply) return {"(no answer)"};
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(tsav))", &iter);
    guint64 when;
    const gchar* method;
    GVariantIter* args;
    while (g_variant_iter_next(iter, "(t&sav)", &when, &method, &args)) {
      std::string text = method;
      GVariant* arg;
      while (g_variant_iter_next(args, "v", &arg)) {
        gchar* printed = g_variant_print(arg, FALSE);
        text += std::string(" ") + printed;
        g_free(printed);
        g_variant_unref(arg);
      }
      g_variant_iter_free(args);
      out.push_back(text);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }

  std::string address_;
  pid_t daemon_pid_ = -1;
  pid_t mock_pid_ = -1;
  GDBusConnection* connection_ = nullptr;
};

// A desktop portal on the fixture's connection that answers nothing by itself: its object is served
// from a main context of its own, which only next_call() runs, so every Inhibit waits until the test
// answers it (or until the caller gives up).
class HeldPortal {
 public:
  explicit HeldPortal(GDBusConnection* connection) : connection_(connection), context_(g_main_context_new()) {
    static const char* kXml =
        "<node><interface name='org.freedesktop.portal.Inhibit'><method name='Inhibit'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='a{sv}' direction='in'/>"
        "<arg type='o' direction='out'/></method></interface></node>";
    static const GDBusInterfaceVTable kVtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer self) { static_cast<HeldPortal*>(self)->calls_.push_back(invocation); },
        nullptr,
        nullptr,
        {}};
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
    // Calls to the object are handed to the context that is the thread's default when it is registered.
    g_main_context_push_thread_default(context_);
    id_ = g_dbus_connection_register_object(connection_, kPortalPath, node->interfaces[0], &kVtable, this, nullptr,
                                            &error);
    g_main_context_pop_thread_default(context_);
    g_dbus_node_info_unref(node);
    if (error) g_error_free(error);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 reply = 0;
    if (owned) {
      g_variant_get(owned, "(u)", &reply);
      g_variant_unref(owned);
    }
    ready_ = id_ != 0 && reply == 1;  // 1: the primary owner of the name
  }
  ~HeldPortal() {
    for (auto* invocation : calls_)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "test over");
    if (id_) g_dbus_connection_unregister_object(connection_, id_);
    while (g_main_context_iteration(context_, FALSE)) {}
    g_main_context_unref(context_);
  }
  bool ready() const { return ready_; }

  // The next call that reached the portal, not yet answered (the test answers it); null when none came.
  GDBusMethodInvocation* next_call() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls_.empty() && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (calls_.empty()) return nullptr;
    auto* invocation = calls_.front();
    calls_.erase(calls_.begin());
    return invocation;
  }

 private:
  GDBusConnection* connection_;
  GMainContext* context_;
  guint id_ = 0;
  bool ready_ = false;
  std::vector<GDBusMethodInvocation*> calls_;
};

}  // namespace

TEST_F(PrivateBus, LogindInhibitsSleepWhileEnabled) {
  start_mock({"--system", "--template", "logind"}, "org.freedesktop.login1");
  TempConfig config;
  NoSleepInstance nosleep(make_dbus_power_service(address_, ""));
  LogCapture log;

  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  EXPECT_TRUE(inhibitors_become({"sleep:idle|Orvale|Power Save Blocker|block"})) << inhibitors().size();
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));  // the first inhibition ends, a new one holds
  EXPECT_TRUE(inhibitors_become({"sleep:idle|Orvale|Power Save Blocker|block"}));

  ASSERT_TRUE(disable_sleep_blocker(*config.manager, nosleep));
  EXPECT_TRUE(inhibitors_become({}));
  EXPECT_EQ(log.messages(LOG_TARGET),
            (std::vector<std::string>{"Sleepblocker enabled", "Sleepblocker enabled", "Sleepblocker disabled"}));
}

TEST_F(PrivateBus, PortalInhibitsWhenLogindIsNotThere) {
  start_mock({"org.freedesktop.portal.Desktop", kPortalPath, "org.freedesktop.portal.Inhibit"},
             "org.freedesktop.portal.Desktop");
  GVariant* added = call("org.freedesktop.portal.Desktop", kPortalPath, "org.freedesktop.DBus.Mock", "AddObject",
                         g_variant_new_parsed("(%s, 'org.freedesktop.portal.Request', @a{sv} {}, "
                                              "[('Close', '', '', '')])",
                                              kRequestPath));
  ASSERT_TRUE(added);
  g_variant_unref(added);
  GVariant* method = call("org.freedesktop.portal.Desktop", kPortalPath, "org.freedesktop.DBus.Mock", "AddMethod",
                          g_variant_new("(sssss)", "", "Inhibit", "sua{sv}", "o",
                                        (std::string("ret = dbus.ObjectPath('") + kRequestPath + "')").c_str()));
  ASSERT_TRUE(method);
  g_variant_unref(method);

  TempConfig config;
  // The system bus is there, but nobody owns logind's name on it.
  NoSleepInstance nosleep(make_dbus_power_service(address_, address_));
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(mock_calls("org.freedesktop.portal.Desktop", kPortalPath),
            std::vector<std::string>{"Inhibit '' 4 {'reason': <'Power Save Blocker'>}"});
  EXPECT_TRUE(mock_calls("org.freedesktop.portal.Desktop", kRequestPath).empty());
  ASSERT_TRUE(disable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(mock_calls("org.freedesktop.portal.Desktop", kRequestPath), std::vector<std::string>{"Close"});
}

TEST_F(PrivateBus, NobodyToAskIsAPreventFailure) {
  TempConfig config;
  NoSleepInstance nosleep(make_dbus_power_service(address_, address_));
  auto done = enable_sleep_blocker(*config.manager, nosleep);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "Could not prevent power save mode for option POWER_REQUEST_TYPE(1)");
}

TEST(NoBus, EnableFailsAndStartUpGoesOn) {
  const std::string nowhere = "unix:path=/nonexistent/orvale-test-bus";
  TempConfig config(true);
  orvale::testing::FakeHost host;
  host.registry.manage(config.manager);
  LogCapture log;
  ASSERT_TRUE(setup_sleepblocker_plugin(host, make_dbus_power_service(nowhere, nowhere)));
  host.registry.get<NoSleepInstance>()->drain();
  EXPECT_EQ(log.lines().back(),
            "ERROR orvale::plugins::sleepblocker Sleepblocker could not be enabled at start-up: "
            "Could not create a PowerRequest");

  auto done = enable_sleep_blocker(*config.manager, *host.registry.get<NoSleepInstance>());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "Could not create a PowerRequest");
}

// Nobody owns logind's name on the system bus, and the portal answers only when the test lets it: the
// start-up has queued the enable and returned long before.
TEST_F(PrivateBus, StartUpDoesNotWaitForThePortal) {
  HeldPortal portal(connection_);
  ASSERT_TRUE(portal.ready());
  TempConfig config(true);
  LogCapture log;
  orvale::testing::FakeHost host;  // after the portal: its end lets go of the request before the portal goes
  host.registry.manage(config.manager);
  ASSERT_TRUE(setup_sleepblocker_plugin(host, make_dbus_power_service(address_, address_)));

  GDBusMethodInvocation* inhibit = portal.next_call();
  ASSERT_TRUE(inhibit);
  EXPECT_STREQ(g_dbus_method_invocation_get_method_name(inhibit), "Inhibit");
  g_dbus_method_invocation_return_value(inhibit, g_variant_new("(o)", kRequestPath));
  auto nosleep = host.registry.get<NoSleepInstance>();
  nosleep->drain();
  EXPECT_TRUE(holds_request(*nosleep));
  EXPECT_EQ(log.messages(LOG_TARGET), std::vector<std::string>{"Sleepblocker enabled"});
}

// The program's end cuts short a call the portal never answers: the worker gives up on it at once,
// not when the call's time limit is reached.
TEST_F(PrivateBus, TheEndDoesNotWaitForThePortal) {
  HeldPortal portal(connection_);
  ASSERT_TRUE(portal.ready());
  TempConfig config;
  LogCapture log;
  GDBusMethodInvocation* inhibit = nullptr;
  {
    NoSleepInstance nosleep(make_dbus_power_service(address_, address_));
    nosleep.post([&] { (void)enable_sleep_blocker(*config.manager, nosleep); });
    inhibit = portal.next_call();  // the worker now waits for the portal's answer
    ASSERT_TRUE(inhibit);
  }
  g_dbus_method_invocation_return_dbus_error(inhibit, "org.freedesktop.DBus.Error.Failed", "too late");
  auto messages = log.messages(LOG_TARGET);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("portal: Operation was cancelled"), std::string::npos) << messages[0];
}
