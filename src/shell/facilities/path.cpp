// The `path` facility: lexical path operations for the page.
#include "shell/facilities/facilities.h"
#include "shell/facilities/rules/lexical_path.h"

namespace orvale::shell {
namespace {

// Turns a rule's result into the page's answer: the string on success, else the error's display
// text.
ipc::Reply from(Result<std::string> r) { return r ? ipc::Reply::value(*r) : ipc::Reply::error(r.error().display()); }

}  // namespace

ipc::Plugin make_path_plugin() {
  ipc::Plugin p;
  p.name = "path";
  p.commands["join"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      return ipc::Reply::value(rules::join_paths(ctx.arguments().required<std::vector<std::string>>("paths")));
    });
  };
  p.commands["resolve"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto parts = ctx.arguments().required<std::vector<std::string>>("paths");
      std::string joined = rules::join_paths(parts);
      // A relative join is made absolute against the process's working directory: parts ["a", "b"]
      // run from /home/u resolve to /home/u/a/b.
      if (!rules::path_is_absolute(joined)) {
        // On failure the lookup gives an empty path instead of throwing, and that empty path is
        // what gets joined.
        std::error_code ec;
        joined = rules::join_paths({std::filesystem::current_path(ec).string(), joined});
      }
      return ipc::Reply::value(joined);
    });
  };
  p.commands["normalize"] = [](ipc::CommandContext ctx) {
    ipc::answer(
        ctx, [&] { return ipc::Reply::value(rules::normalize_path(ctx.arguments().required<std::string>("path"))); });
  };
  // dirname, basename and extname return results that can fail; `from` hands such a failure to the
  // page as an error.
  p.commands["dirname"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] { return from(rules::path_dirname(ctx.arguments().required<std::string>("path"))); });
  };
  p.commands["basename"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto args = ctx.arguments();
      // `ext` is passed on as an empty optional when the page leaves it out.
      return from(rules::path_basename(args.required<std::string>("path"), args.optional<std::string>("ext")));
    });
  };
  p.commands["extname"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] { return from(rules::path_extname(ctx.arguments().required<std::string>("path"))); });
  };
  p.commands["is_absolute"] = [](ipc::CommandContext ctx) {
    ipc::answer(
        ctx, [&] { return ipc::Reply::value(rules::path_is_absolute(ctx.arguments().required<std::string>("path"))); });
  };
  return p;
}

}  // namespace orvale::shell
