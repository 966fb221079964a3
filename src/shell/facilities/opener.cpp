#include <gio/gio.h>

#include "shell/core/app_context.h"
#include "shell/facilities/facilities.h"
#include "shell/shell.h"

namespace orvale::shell {

// open_url follows the capability's URL scope of `opener`: a URL matching none of its patterns is refused.
ipc::Plugin make_opener_plugin() {
  ipc::Plugin p;
  p.name = "opener";
  p.commands["open_url"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&]() -> ipc::Reply {
      auto url = ctx.arguments().required<std::string>("url");
      const Json& scope = Shell::current().context().main_capability.scopes.value("opener", Json::object());
      bool allowed = false;
      for (const auto& entry : scope.value("allow", Json::array()))
        if (glob_match(entry.value("url", ""), url)) allowed = true;
      for (const auto& entry : scope.value("deny", Json::array()))
        if (glob_match(entry.value("url", ""), url)) allowed = false;
      if (!allowed) return ipc::Reply::error("Not allowed to open url " + url);
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "could not open url";
        g_clear_error(&error);
        return ipc::Reply::error(text);
      }
      return ipc::Reply::null();
    });
  };
  return p;
}

}  // namespace orvale::shell
