#include "plugins/sleepblocker/sleepblocker.h"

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
  auto done = action(*manager, *nosleep);
  ctx.respond(done ? ipc::Reply::null() : ipc::Reply::error(done.error().display()));
}

}  // namespace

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
  host.state().manage(std::make_shared<NoSleepInstance>(std::move(service)));
  auto nosleep = host.state().get<NoSleepInstance>();
  auto manager = config_state(host);
  auto settings = manager->get();
  if (!settings) return settings.take_error();
  if (!settings->sleepblocker) return {};
  // A refusal must not keep the program from starting: it is logged, and the page can try again.
  if (auto enabled = enable_sleep_blocker(*manager, *nosleep); !enabled)
    log::error(LOG_TARGET, "Sleepblocker could not be enabled at start-up: " + enabled.error().display());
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
