#include "plugins/sleepblocker/sleepblocker.h"

#include <boost/asio/post.hpp>
#include <future>
#include <stdexcept>

#include "libs/log/log.h"

namespace orvale::plugins::sleepblocker {
namespace {

// The request type the messages name: the system-required type of the original power requests.
constexpr int kSystemRequired = 1;

void log_detail(const std::string& what, const std::string& detail) {
  if (!detail.empty()) log::warn(LOG_TARGET, what + ": " + detail);
}

std::shared_ptr<config::ConfigManager> config_state(ipc::Host& host) {
  auto manager = host.state().get<config::ConfigManager>();
  if (!manager) throw std::logic_error("state() called before manage() for orvale::plugins::config::ConfigManager");
  return manager;
}

void run_command(ipc::CommandContext ctx, Result<void> (*action)(config::ConfigManager&, NoSleepInstance&)) {
  auto manager = ipc::require_state<config::ConfigManager>(ctx, "configManager");
  if (!manager) return;
  auto nosleep = ipc::require_state<NoSleepInstance>(ctx, "nosleep");
  if (!nosleep) return;
  nosleep->post([action, manager = std::move(manager), &instance = *nosleep, respond = std::move(ctx.respond)] {
    try {
      auto done = action(*manager, instance);
      respond(done ? ipc::Reply::null() : ipc::Reply::error(done.error().display()));
    } catch (const std::exception& e) {
      // As the dispatcher answers a command that throws on the loop.
      respond(ipc::Reply::error(e.what()));
    }
  });
}

}  // namespace

NoSleepInstance::NoSleepInstance(std::shared_ptr<PowerService> service) : service_(std::move(service)) {}

NoSleepInstance::~NoSleepInstance() {
  worker_.stop();  // the jobs not yet started are dropped
  // A call to a bus that does not answer would otherwise hold the end for its whole time limit.
  if (service_) service_->cancel();
  worker_.join();
}

void NoSleepInstance::post(std::function<void()> job) {
  boost::asio::post(worker_, [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      log::error(LOG_TARGET, std::string("Changing the sleep inhibition failed: ") + e.what());
    }
  });
}

void NoSleepInstance::drain() {
  // Held by the job too: the worker may still be inside set_value when the wait returns.
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  post([ran] { ran->set_value(); });
  done.wait();
}

bool holds_request(NoSleepInstance& nosleep) {
  std::lock_guard lock(nosleep.mutex_);
  return nosleep.request_ != nullptr;
}

Result<void> clear_sleep_requests(PowerRequest& request) {
  std::string detail;
  if (!request.clear(detail)) {
    log_detail("The system refused to end the sleep inhibition", detail);
    return AppError::no_sleep(AppError::NoSleepKind::Clear, kSystemRequired);
  }
  return {};
}

Result<void> enable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep) {
  if (auto saved = config.set_sleepblocker(true); !saved) return saved;
  {
    std::lock_guard lock(nosleep.mutex_);
    if (nosleep.request_) {
      if (auto cleared = clear_sleep_requests(*nosleep.request_); !cleared) return cleared;
    }
    std::string detail;
    auto request = nosleep.service_ ? nosleep.service_->create(detail) : nullptr;
    if (!request) {
      log_detail("No sleep inhibition can be made", detail);
      return AppError::no_sleep(AppError::NoSleepKind::Create);
    }
    if (!request->set(detail)) {
      log_detail("The system refused to inhibit sleep", detail);
      return AppError::no_sleep(AppError::NoSleepKind::Prevent, kSystemRequired);
    }
    nosleep.request_ = std::move(request);
  }
  log::info(LOG_TARGET, "Sleepblocker enabled");
  return {};
}

Result<void> disable_sleep_blocker(config::ConfigManager& config, NoSleepInstance& nosleep) {
  if (auto saved = config.set_sleepblocker(false); !saved) return saved;
  {
    std::lock_guard lock(nosleep.mutex_);
    if (nosleep.request_) {
      if (auto cleared = clear_sleep_requests(*nosleep.request_); !cleared) return cleared;
      // A cleared request is dropped, so the next enable starts from an empty holder.
      nosleep.request_.reset();
    }
  }
  log::info(LOG_TARGET, "Sleepblocker disabled");
  return {};
}

Result<void> setup_sleepblocker_plugin(ipc::Host& host, std::shared_ptr<PowerService> service) {
  // The first one managed stays; a second is not made (its end would cancel the service they share).
  auto nosleep = host.state().get<NoSleepInstance>();
  if (!nosleep) {
    host.state().manage(std::make_shared<NoSleepInstance>(std::move(service)));
    nosleep = host.state().get<NoSleepInstance>();
  }
  auto manager = config_state(host);
  auto settings = manager->get();
  if (!settings) return settings.take_error();
  if (!settings->sleepblocker) return {};
  // Queued, not waited for: a system slow to answer must not hold the window. A refusal must not keep
  // the program from starting either: it is logged, and the page can try again.
  nosleep->post([manager = std::move(manager), &instance = *nosleep] {
    if (auto enabled = enable_sleep_blocker(*manager, instance); !enabled)
      log::error(LOG_TARGET, "Sleepblocker could not be enabled at start-up: " + enabled.error().display());
  });
  return {};
}

ipc::Plugin make_sleepblocker_plugin(std::shared_ptr<PowerService> service) {
  ipc::Plugin plugin;
  plugin.name = "sleepblocker";
  plugin.commands["enable"] = [](ipc::CommandContext ctx) { run_command(std::move(ctx), enable_sleep_blocker); };
  plugin.commands["disable"] = [](ipc::CommandContext ctx) { run_command(std::move(ctx), disable_sleep_blocker); };
  plugin.setup = [service = std::move(service)](ipc::Host& host) {
    auto done = setup_sleepblocker_plugin(host, service);
    if (!done) throw std::runtime_error(done.error().display());
  };
  return plugin;
}

}  // namespace orvale::plugins::sleepblocker
