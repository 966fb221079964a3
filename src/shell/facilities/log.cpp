#include <glib.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "shell/core/logging.h"
#include "shell/core/page_log.h"
#include "shell/facilities/facilities.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

log::Level level_from_page(int n) {
  switch (n) {
    case 1:
      return log::Level::Trace;
    case 2:
      return log::Level::Debug;
    case 4:
      return log::Level::Warn;
    case 5:
      return log::Level::Error;
    default:
      return log::Level::Info;
  }
}

// The page gets the waiting lines at most every PAGE_BATCH_INTERVAL_MS, and at most
// PAGE_BATCH_LINES of them: up to 10,000 lines a second, more than a console can show.
constexpr unsigned PAGE_BATCH_INTERVAL_MS = 50;
constexpr std::size_t PAGE_BATCH_LINES = 500;

void run_on_main_after(unsigned milliseconds, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

ipc::Plugin make_log_plugin(std::string storage_dir) {
  // Lives for the rest of the process: the facade's sink points into it.
  static std::unique_ptr<LogFacility> facility;
  ipc::Plugin p;
  p.name = "log";
  p.setup = [storage_dir](ipc::Host&) {
    // Never destroyed: lines may come from other threads until the process ends.
    static PageLogQueue* page = nullptr;
    page = new PageLogQueue(
        PAGE_BATCH_LINES,
        [](std::function<void()> drain) { run_on_main_after(PAGE_BATCH_INTERVAL_MS, std::move(drain)); },
        [](std::vector<PageLogLine> lines) {
          std::vector<std::string> payloads;
          payloads.reserve(lines.size());
          for (auto& line : lines)
            payloads.push_back(dump_json(Json{{"message", std::move(line.text)}, {"level", line.level}}));
          Shell::current().emit_many("log://log", payloads);
        },
        [](std::uint64_t not_shown) {
          return PageLogLine{format_log_line(std::time(nullptr), log::Level::Warn, "orvale", not_shown_text(not_shown)),
                             page_level(log::Level::Warn)};
        });
    facility =
        std::make_unique<LogFacility>(stdout, [](const std::string& line, int level) { page->push(line, level); });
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
