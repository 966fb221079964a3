/*
 * Builds the shell's app and webview plugins and, with the event, window, menu, path and resources
 * plugins made elsewhere, registers them all as core plugins of the registry. The app plugin
 * answers each query from the running shell's context, from the WebKit library's version, or with
 * a fixed value. The webview plugin sets the zoom of the view named by the call's label argument.
 */
#include "shell/core_plugins.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/facilities/facilities.h"
#include "shell/facilities/window_label.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

ipc::Plugin make_app_plugin() {
  ipc::Plugin p;
  p.name = "app";
  // Each handler reads Shell::current() when the command runs, not when the plugin is built, so
  // the plugin can be made before the shell's context is filled.
  p.commands["version"] = [](CommandContext ctx) { ctx.respond(Reply::value(Shell::current().context().version)); };
  p.commands["name"] = [](CommandContext ctx) { ctx.respond(Reply::value(Shell::current().context().product_name)); };
  p.commands["identifier"] = [](CommandContext ctx) {
    ctx.respond(Reply::value(Shell::current().context().identifier));
  };
  p.commands["shell_version"] = [](CommandContext ctx) {
    // Reports the WebKit library loaded at run time, its major, minor and micro numbers joined
    // with dots.
    ctx.respond(Reply::value(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())));
  };
  // Always false here, whatever windows the shell actually has open.
  p.commands["supports_multiple_windows"] = [](CommandContext ctx) { ctx.respond(Reply::value(false)); };
  p.commands["bundle_type"] = [](CommandContext ctx) { ctx.respond(Reply::null()); };  // not a bundled package
  // Listeners of mobile-only application events; none ever fires here.
  p.commands["register_listener"] = [](CommandContext ctx) { ctx.respond(Reply::null()); };
  p.commands["remove_listener"] = [](CommandContext ctx) { ctx.respond(Reply::null()); };
  return p;
}

ipc::Plugin make_webview_plugin() {
  ipc::Plugin p;
  p.name = "webview";
  p.commands["set_webview_zoom"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      // A label naming no view gives an error reply, so WebKit is never called with a null view.
      WebKitWebView* v = Shell::current().webview(label_arg(ctx));
      if (!v) return Reply::error("webview not found");
      // The required value is passed unchanged as WebKit's zoom level, where 1.0 is the normal
      // size.
      webkit_web_view_set_zoom_level(v, ctx.arguments().required<double>("value"));
      return Reply::null();
    });
  };
  return p;
}

}  // namespace

void add_core_plugins(PluginRegistry& registry, EventHub& events) {
  registry.add_core(make_app_plugin());
  registry.add_core(make_event_plugin(events));
  registry.add_core(make_window_plugin());
  registry.add_core(make_webview_plugin());
  registry.add_core(make_menu_plugin());
  registry.add_core(make_path_plugin());
  registry.add_core(make_resources_plugin());
  // These two are registered by name only, after all the other core plugins.
  for (const char* name : {"image", "tray"}) registry.add_core(named_plugin(name));  // nothing granted
}

}  // namespace orvale::shell
