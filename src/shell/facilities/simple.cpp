// Facilities small enough to share a file: the operating-system type, the clipboard and the
// suppression of the web view's default shortcuts.
#include <gtk/gtk.h>

#include "shell/core/bridge.h"
#include "shell/core/registry.h"
#include "shell/facilities/facilities.h"

namespace orvale::shell {

ipc::Plugin make_os_plugin() {
  auto p = named_plugin("os");
  p.commands["os_type"] = [](ipc::CommandContext ctx) { ctx.respond(ipc::Reply::value("linux")); };
  return p;
}

ipc::Plugin make_clipboard_manager_plugin() {
  auto p = named_plugin("clipboard-manager");
  // write_text {text}: the desktop clipboard (not the primary selection).
  p.commands["write_text"] = [](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto text = ctx.arguments().required<std::string>("text");
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
      return ipc::Reply::null();
    });
  };
  return p;
}

ipc::Plugin make_prevent_default_plugin() {
  auto p = named_plugin("prevent-default");
  p.init_script = prevent_default_script();
  return p;
}

}  // namespace orvale::shell
