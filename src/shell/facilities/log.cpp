#include <cstdio>
#include <memory>

#include "shell/core/logging.h"
#include "shell/facilities/facilities.h"

namespace orvale::shell {
namespace {

log::Level level_from_page(int n) {
  switch (n) {
    case 1: return log::Level::Trace;
    case 2: return log::Level::Debug;
    case 4: return log::Level::Warn;
    case 5: return log::Level::Error;
    default: return log::Level::Info;
  }
}

}  // namespace

ipc::Plugin make_log_plugin(std::string storage_dir) {
  // Lives for the rest of the process: the facade's sink points into it.
  static std::unique_ptr<LogFacility> facility;
  ipc::Plugin p;
  p.name = "log";
  p.setup = [storage_dir](ipc::Host& host) {
    facility = std::make_unique<LogFacility>(stdout, [&host](const std::string& line, int level) {
      host.emit("log://log", Json{{"message", line}, {"level", level}});
    });
    if (auto r = facility->open_file(storage_dir); !r) throw std::runtime_error(r.error().display());
    facility->install();
  };
  // From the page: {level, message, location?}. The page's lines go to the same outputs in the same form.
  p.commands["log"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto args = ctx.arguments();
      auto level = level_from_page(args.required<int>("level"));
      auto message = args.required<std::string>("message");
      auto location = args.optional<std::string>("location");
      std::string target = location ? "webview:" + *location : "webview";
      log::write(level, target, message);
      return ipc::Reply::null();
    });
  };
  return p;
}

}  // namespace orvale::shell
