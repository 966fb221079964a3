// The `fs` facility: lstat, for paths dropped on the window only.
#include "shell/facilities/facilities.h"
#include "shell/facilities/fs_scope.h"
#include "shell/facilities/rules/dropped_paths.h"

namespace orvale::shell {

rules::DroppedPaths& dropped_paths() {
  static rules::DroppedPaths paths;
  return paths;
}

ipc::Plugin make_fs_plugin() {
  ipc::Plugin p;
  p.name = "fs";
  // lstat {path} -> {isFile, isDirectory, isSymlink, size}
  p.commands["lstat"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&]() -> ipc::Reply {
      auto path = ctx.arguments().required<std::string>("path");
      if (!dropped_paths().allows(path)) return ipc::Reply::error(rules::forbidden_path_text(path));
      auto info = rules::lstat_json(path);
      if (!info) return ipc::Reply::error(info.error().display());
      return ipc::Reply::value(*info);
    });
  };
  return p;
}

}  // namespace orvale::shell
