// Facilities whose commands are still to come: registered so the chain keeps its order, and a granted
// call answers the shell's "not found" text until their commands land (each may move to its own file).
#include <gtk/gtk.h>

#include "shell/core/bridge.h"
#include "shell/facilities/facilities.h"

namespace orvale::shell {
namespace {

ipc::Plugin named(const char* name) {
  ipc::Plugin p;
  p.name = name;
  return p;
}

}  // namespace

ipc::Plugin make_process_plugin() { return named("process"); }
ipc::Plugin make_single_instance_plugin() { return named("single-instance"); }
ipc::Plugin make_dialog_plugin() { return named("dialog"); }
ipc::Plugin make_fs_plugin() { return named("fs"); }
ipc::Plugin make_notification_plugin() { return named("notification"); }
ipc::Plugin make_shell_plugin() { return named("shell"); }
ipc::Plugin make_window_state_plugin() { return named("window-state"); }

ipc::Plugin make_os_plugin() {
  auto p = named("os");
  p.commands["os_type"] = [](ipc::CommandContext ctx) { ctx.respond(ipc::Reply::value("linux")); };
  return p;
}

ipc::Plugin make_clipboard_manager_plugin() {
  auto p = named("clipboard-manager");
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
  auto p = named("prevent-default");
  p.init_script = prevent_default_script();
  return p;
}

}  // namespace orvale::shell
