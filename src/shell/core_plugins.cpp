#include "shell/core_plugins.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

std::string label_arg(const CommandContext& ctx) {
  auto label = ctx.arguments().optional<std::string>("label");
  return label ? *label : ctx.window_label;
}

// A window command that needs the GtkWindow of the call's label.
template <typename Fn>
ipc::Command window_command(Fn fn) {
  return [fn](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      GtkWindow* w = Shell::current().window(label_arg(ctx));
      if (!w) return Reply::error("window not found");
      return fn(ctx, w);
    });
  };
}

bool window_has_state(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & state);
}

ipc::Plugin make_app_plugin() {
  ipc::Plugin p;
  p.name = "app";
  p.commands["version"] = [](CommandContext ctx) { ctx.respond(Reply::value(Shell::current().context().version)); };
  p.commands["name"] = [](CommandContext ctx) { ctx.respond(Reply::value(Shell::current().context().product_name)); };
  p.commands["identifier"] = [](CommandContext ctx) {
    ctx.respond(Reply::value(Shell::current().context().identifier));
  };
  p.commands["shell_version"] = [](CommandContext ctx) {
    ctx.respond(Reply::value(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())));
  };
  p.commands["supports_multiple_windows"] = [](CommandContext ctx) { ctx.respond(Reply::value(false)); };
  return p;
}

ipc::Plugin make_window_plugin() {
  ipc::Plugin p;
  p.name = "window";
  p.commands["show"] = window_command([](CommandContext&, GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
    return Reply::null();
  });
  p.commands["is_visible"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); });
  p.commands["title"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(std::string(gtk_window_get_title(w) ?: "")); });
  p.commands["is_focused"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_is_active(w))); });
  p.commands["is_minimized"] = window_command([](CommandContext&, GtkWindow* w) {
    return Reply::value(window_has_state(w, GDK_WINDOW_STATE_ICONIFIED));
  });
  p.commands["is_maximized"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_is_maximized(w))); });
  p.commands["is_fullscreen"] = window_command([](CommandContext&, GtkWindow* w) {
    return Reply::value(window_has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
  });
  p.commands["is_resizable"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_get_resizable(w))); });
  p.commands["scale_factor"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(double(gtk_widget_get_scale_factor(GTK_WIDGET(w)))); });
  p.commands["inner_size"] = window_command([](CommandContext&, GtkWindow* w) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Reply::value(Json{{"width", width * scale}, {"height", height * scale}});
  });
  p.commands["theme"] = window_command([](CommandContext&, GtkWindow*) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Reply::value(dark ? "dark" : "light");
  });
  p.commands["set_theme"] = window_command([](CommandContext& ctx, GtkWindow*) {
    auto theme = ctx.arguments().optional<std::string>("value");
    if (theme) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *theme == "dark", nullptr);
    return Reply::null();
  });
  p.commands["internal_toggle_maximize"] = window_command([](CommandContext&, GtkWindow* w) {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    return Reply::null();
  });
  p.commands["start_dragging"] = window_command([](CommandContext&, GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Reply::error("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Reply::null();
  });
  return p;
}

ipc::Plugin make_webview_plugin() {
  ipc::Plugin p;
  p.name = "webview";
  p.commands["set_webview_zoom"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      WebKitWebView* v = Shell::current().webview(label_arg(ctx));
      if (!v) return Reply::error("webview not found");
      webkit_web_view_set_zoom_level(v, ctx.arguments().required<double>("value"));
      return Reply::null();
    });
  };
  return p;
}

ipc::Plugin named(const char* name) {
  ipc::Plugin p;
  p.name = name;
  return p;
}

}  // namespace

void add_core_plugins(PluginRegistry& registry, EventHub& events) {
  registry.add_core(make_app_plugin());
  registry.add_core(make_event_plugin(events));
  registry.add_core(make_window_plugin());
  registry.add_core(make_webview_plugin());
  // Their commands come with the facility work; until then a granted call answers "not found".
  for (const char* name : {"menu", "path", "resources", "image", "tray"}) registry.add_core(named(name));
}

}  // namespace orvale::shell
