#include "plugins/sleepblocker/sleepblocker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sleepblocker/fakes.h"

using namespace orvale;
using namespace orvale::plugins::sleepblocker;
using orvale::testing::FakeHost;
using orvale::testing::LogCapture;
using orvale::testing::TempConfig;

namespace {

// Long enough for a busy machine; only reached when something is wrong.
constexpr auto kLimit = std::chrono::seconds(30);

// Holds every create and set of a FakeService until the test opens it, as a system that is slow to
// answer would. It opens by itself after kLimit, so code that waits on it in the caller's thread fails
// the test instead of hanging it.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kLimit, [this] { return open_; })) open_ = true;
    ++passed_;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  int passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int passed_ = 0;
};

// Records every call as "create", "set 1", "clear 1" (the number is the request's), with switchable
// refusals, and an optional gate before each create and set. Used by one worker thread at a time; the
// test reads it once the calls it made have been answered.
struct FakeService : PowerService {
  struct Request : PowerRequest {
    Request(FakeService& s, int n) : service(s), number(n) {}
    bool set(std::string& detail) override {
      if (service.gate) service.gate->pass();
      service.calls.push_back("set " + std::to_string(number));
      if (service.refuse_set) detail = "refused by policy";
      return !service.refuse_set;
    }
    bool clear(std::string& detail) override {
      service.calls.push_back("clear " + std::to_string(number));
      if (service.refuse_clear) detail = "busy";
      return !service.refuse_clear;
    }
    FakeService& service;
    int number;
  };
  std::unique_ptr<PowerRequest> create(std::string& detail) override {
    if (gate) gate->pass();
    calls.push_back("create");
    if (refuse_create) {
      detail = "no bus";
      return nullptr;
    }
    return std::make_unique<Request>(*this, ++made);
  }
  std::vector<std::string> calls;
  int made = 0;
  bool refuse_create = false, refuse_set = false, refuse_clear = false;
  Gate* gate = nullptr;
};

// The answers to the calls a test makes, tagged with the call's number, in the order they arrive.
class Answers {
 public:
  // Calls `command` of `plugin` as the page would; its answer is kept under `tag`.
  void call(ipc::Plugin& plugin, FakeHost& host, const std::string& command, int tag) {
    ipc::CommandContext ctx;
    ctx.command = command;
    ctx.window_label = "main";
    ctx.args = Json::object();
    ctx.host = &host;
    ctx.respond = [this, tag](ipc::Reply r) {
      {
        std::lock_guard lock(mutex_);
        arrived_.emplace_back(tag, std::move(r));
      }
      changed_.notify_all();
    };
    plugin.commands.at(command)(std::move(ctx));
  }
  // Waits until `count` answers have arrived; false when they did not within kLimit.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return arrived_.size() >= count; });
  }
  std::vector<std::pair<int, ipc::Reply>> arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, ipc::Reply>> arrived_;
};

using Calls = std::vector<std::string>;
constexpr const char* kTarget = "orvale::plugins::sleepblocker";

}  // namespace

TEST(SleepBlocker, DisableWithNothingHeldSavesAndLogs) {
  TempConfig config;
  auto service = std::make_shared<FakeService>();
  NoSleepInstance nosleep(service);
  LogCapture log;
  ASSERT_TRUE(disable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(config.file_line(), "sleepblocker = false");
  EXPECT_TRUE(service->calls.empty());
  EXPECT_EQ(log.messages(kTarget), Calls{"Sleepblocker disabled"});
}

TEST(SleepBlocker, EnableTwiceReplacesTheRequestThenDisableDropsIt) {
  TempConfig config;
  auto service = std::make_shared<FakeService>();
  NoSleepInstance nosleep(service);
  LogCapture log;
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(config.file_line(), "sleepblocker = true");
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(service->calls, (Calls{"create", "set 1", "clear 1", "create", "set 2"}));
  EXPECT_TRUE(holds_request(nosleep));

  ASSERT_TRUE(disable_sleep_blocker(*config.manager, nosleep));
  EXPECT_FALSE(holds_request(nosleep));
  EXPECT_EQ(config.file_line(), "sleepblocker = false");
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  EXPECT_EQ(service->calls, (Calls{"create", "set 1", "clear 1", "create", "set 2", "clear 2", "create", "set 3"}));
  EXPECT_EQ(log.messages(kTarget),
            (Calls{"Sleepblocker enabled", "Sleepblocker enabled", "Sleepblocker disabled", "Sleepblocker enabled"}));
  // Each change saved the whole file once.
  EXPECT_EQ(log.messages("orvale::plugins::config"), Calls(4, "Config updated"));
}

TEST(SleepBlocker, RefusalsKeepTheSavedSettingAndReportTheirText) {
  struct Case {
    const char* name;
    bool refuse_create, refuse_set;
    const char* text;
  } cases[] = {
      {"no request can be made", true, false, "Could not create a PowerRequest"},
      {"the request is refused", false, true, "Could not prevent power save mode for option POWER_REQUEST_TYPE(1)"},
  };
  for (const auto& c : cases) {
    TempConfig config;
    auto service = std::make_shared<FakeService>();
    service->refuse_create = c.refuse_create;
    service->refuse_set = c.refuse_set;
    NoSleepInstance nosleep(service);
    LogCapture log;
    auto done = enable_sleep_blocker(*config.manager, nosleep);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind(), AppError::Kind::NoSleep);
    EXPECT_EQ(done.error().display(), c.text) << c.name;
    EXPECT_EQ(config.file_line(), "sleepblocker = true") << c.name;
    EXPECT_FALSE(holds_request(nosleep)) << c.name;
    auto messages = log.messages(kTarget);
    ASSERT_EQ(messages.size(), 1u) << c.name;  // the system's reason, no "enabled" line
    EXPECT_NE(messages[0].find(c.refuse_create ? "no bus" : "refused by policy"), std::string::npos);
  }
}

TEST(SleepBlocker, ClearRefusedKeepsTheRequest) {
  TempConfig config;
  auto service = std::make_shared<FakeService>();
  NoSleepInstance nosleep(service);
  ASSERT_TRUE(enable_sleep_blocker(*config.manager, nosleep));
  service->refuse_clear = true;
  LogCapture log;

  auto on_enable = enable_sleep_blocker(*config.manager, nosleep);
  ASSERT_FALSE(on_enable);
  EXPECT_EQ(on_enable.error().display(), "Could not clear power save mode for option POWER_REQUEST_TYPE(1)");
  auto on_disable = disable_sleep_blocker(*config.manager, nosleep);
  ASSERT_FALSE(on_disable);
  EXPECT_EQ(on_disable.error().display(), "Could not clear power save mode for option POWER_REQUEST_TYPE(1)");
  EXPECT_EQ(config.file_line(), "sleepblocker = false");
  EXPECT_TRUE(holds_request(nosleep));
  EXPECT_EQ(service->calls, (Calls{"create", "set 1", "clear 1", "clear 1"}));
  for (const auto& m : log.messages(kTarget)) EXPECT_EQ(m.find("Sleepblocker "), std::string::npos) << m;
}

TEST(SleepBlocker, BrokenSettingsStoreStopsBeforeTheRequest) {
  TempConfig config;
  auto service = std::make_shared<FakeService>();
  NoSleepInstance nosleep(service);
  config.manager->poison();
  for (auto action : {enable_sleep_blocker, disable_sleep_blocker}) {
    auto done = action(*config.manager, nosleep);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), AppError::Kind::Config);
  }
  EXPECT_TRUE(service->calls.empty());
}

TEST(SleepBlockerSetup, EnablesOnlyWhenTheSettingIsOnAndSurvivesARefusal) {
  {  // off: state managed, nothing asked of the system
    TempConfig config(false);
    FakeHost host;
    host.registry.manage(config.manager);
    auto service = std::make_shared<FakeService>();
    ASSERT_TRUE(setup_sleepblocker_plugin(host, service));
    ASSERT_TRUE(host.registry.get<NoSleepInstance>());
    host.registry.get<NoSleepInstance>()->drain();
    EXPECT_TRUE(service->calls.empty());
  }
  {  // on: the file is saved once more, then blocking starts
    TempConfig config(true);
    FakeHost host;
    host.registry.manage(config.manager);
    auto service = std::make_shared<FakeService>();
    LogCapture log;
    ASSERT_TRUE(setup_sleepblocker_plugin(host, service));
    host.registry.get<NoSleepInstance>()->drain();
    EXPECT_TRUE(holds_request(*host.registry.get<NoSleepInstance>()));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INFO orvale::plugins::config Config updated");
    EXPECT_EQ(lines[1], "INFO orvale::plugins::sleepblocker Sleepblocker enabled");
  }
  {  // on, but the system refuses: logged, start-up goes on, the setting stays on
    TempConfig config(true);
    FakeHost host;
    host.registry.manage(config.manager);
    auto service = std::make_shared<FakeService>();
    service->refuse_create = true;
    LogCapture log;
    ASSERT_TRUE(setup_sleepblocker_plugin(host, service));
    host.registry.get<NoSleepInstance>()->drain();
    EXPECT_FALSE(holds_request(*host.registry.get<NoSleepInstance>()));
    EXPECT_EQ(log.lines().back(),
              "ERROR orvale::plugins::sleepblocker Sleepblocker could not be enabled at start-up: "
              "Could not create a PowerRequest");
    EXPECT_EQ(config.file_line(), "sleepblocker = true");
  }
}

TEST(SleepBlockerPlugin, CommandsAnswerNullOrTheErrorText) {
  TempConfig config;
  auto service = std::make_shared<FakeService>();
  Answers answers;
  FakeHost host;
  ipc::Plugin plugin = make_sleepblocker_plugin(service);
  EXPECT_EQ(plugin.name, "sleepblocker");
  ASSERT_TRUE(plugin.commands.count("enable") && plugin.commands.count("disable"));
  EXPECT_EQ(plugin.commands.size(), 2u);

  int made = 0;
  auto call = [&](const std::string& name) {
    answers.call(plugin, host, name, made);
    if (!answers.wait_for(++made)) return ipc::Reply::error("no answer");
    return answers.arrived().back().second;
  };

  // Before the settings store and the request holder are managed.
  auto refused = call("enable");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body,
            "state not managed for field `configManager` on command `enable`. You must call `.manage()` before "
            "using this command");
  EXPECT_THROW(plugin.setup(host), std::logic_error);  // setup before the config plugin's: a program fault

  host.registry.manage(config.manager);
  plugin.setup(host);
  auto enabled = call("enable");
  EXPECT_TRUE(enabled.ok);
  EXPECT_EQ(enabled.body, "null");
  EXPECT_EQ(config.file_line(), "sleepblocker = true");
  EXPECT_EQ(call("disable").body, "null");

  service->refuse_set = true;
  auto failed = call("enable");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "Could not prevent power save mode for option POWER_REQUEST_TYPE(1)");
}

TEST(SleepBlockerPlugin, CommandsReturnAtOnceAndRunInTheOrderAsked) {
  struct Case {
    std::vector<std::string> commands;
    Calls calls;  // what the system was asked, in order
    bool held;
  } cases[] = {
      {{"enable", "disable"}, {"create", "set 1", "clear 1"}, false},
      {{"disable", "enable"}, {"create", "set 1"}, true},
      {{"enable", "enable", "disable"}, {"create", "set 1", "clear 1", "create", "set 2", "clear 2"}, false},
      {{"enable", "disable", "enable"}, {"create", "set 1", "clear 1", "create", "set 2"}, true},
  };
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.commands);
    TempConfig config;
    Gate gate, held;
    auto service = std::make_shared<FakeService>();
    service->gate = &gate;
    LogCapture log;
    Answers answers;
    FakeHost host;  // last: its end waits for the worker, which uses everything above
    host.registry.manage(config.manager);
    ipc::Plugin plugin = make_sleepblocker_plugin(service);
    plugin.setup(host);
    // The worker is held first, so that no command (not even one the system is not asked for, as a disable
    // with nothing held) can answer before the test has looked.
    host.registry.get<NoSleepInstance>()->post([&held] { held.pass(); });
    for (std::size_t i = 0; i < c.commands.size(); ++i) answers.call(plugin, host, c.commands[i], int(i));
    // Every call has returned while the system has not answered anything yet.
    EXPECT_EQ(gate.passed(), 0) << name;
    EXPECT_TRUE(answers.arrived().empty()) << name;

    held.open();
    gate.open();
    ASSERT_TRUE(answers.wait_for(c.commands.size())) << name;
    auto arrived = answers.arrived();
    Calls logged;
    for (std::size_t i = 0; i < arrived.size(); ++i) {
      EXPECT_EQ(arrived[i].first, int(i)) << name;
      EXPECT_EQ(arrived[i].second.body, "null") << name;
      logged.push_back(c.commands[i] == "enable" ? "Sleepblocker enabled" : "Sleepblocker disabled");
    }
    EXPECT_EQ(service->calls, c.calls) << name;
    EXPECT_EQ(holds_request(*host.registry.get<NoSleepInstance>()), c.held) << name;
    EXPECT_EQ(config.file_line(), c.held ? "sleepblocker = true" : "sleepblocker = false") << name;
    EXPECT_EQ(log.messages(kTarget), logged) << name;
  }
}

TEST(SleepBlockerSetup, ReturnsBeforeTheSystemAnswers) {
  TempConfig config(true);
  Gate gate;
  auto service = std::make_shared<FakeService>();
  service->gate = &gate;
  LogCapture log;
  FakeHost host;  // last: its end waits for the worker, which uses everything above
  host.registry.manage(config.manager);
  ASSERT_TRUE(setup_sleepblocker_plugin(host, service));
  EXPECT_EQ(gate.passed(), 0);

  gate.open();
  auto nosleep = host.registry.get<NoSleepInstance>();
  nosleep->drain();
  EXPECT_TRUE(holds_request(*nosleep));
  EXPECT_EQ(service->calls, (Calls{"create", "set 1"}));
  EXPECT_EQ(log.messages(kTarget), Calls{"Sleepblocker enabled"});
}
