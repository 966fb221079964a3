// The `window` facility: the window queries the page may ask, the window-drag marker, the effective
// theme with its change event, and the files dragged onto the web view as drag events with paths.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/fs_scope.h"
#include "shell/facilities/window_label.h"
#include "shell/facilities/window_state.h"
#include "shell/facilities/rules/theme.h"
#include "shell/facilities/rules/uri_list.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

// Sent to the "main" window whenever the tracker finds the effective theme differs from the one it
// last saw; the payload is what the tracker's update returned.
constexpr const char* kThemeChanged = "window://theme-changed";

// Wraps a handler so it runs only against an existing window. The target comes from label_arg, a
// missing window answers "window not found", and ipc::answer delivers whatever Reply the handler
// returns.
template <typename Fn>
ipc::Command window_command(Fn fn) {
  // fn is captured by value, so the command keeps its own copy after window_command returns.
  return [fn](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      GtkWindow* w = Shell::current().window(label_arg(ctx));
      if (!w) return Reply::error("window not found");
      return fn(ctx, w);
    });
  };
}

// Sizes from GTK are multiplied by the integer scale factor to give physical pixels: 800x600 at
// scale 2 is reported as 1600x1200. position_json scales the same way.
Json size_json(int width, int height, int scale) { return Json{{"width", width * scale}, {"height", height * scale}}; }
Json position_json(int x, int y, int scale) { return Json{{"x", x * scale}, {"y", y * scale}}; }

Json monitor_json(GdkMonitor* monitor) {
  // A monitor lookup that found nothing becomes JSON null rather than an error.
  if (!monitor) return nullptr;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  // The monitor geometry is scaled like window sizes, and the scale factor is reported as a
  // double. A monitor without a model gets a null name.
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json()},
              {"size", size_json(r.width, r.height, scale)},
              {"position", position_json(r.x, r.y, scale)},
              {"scaleFactor", double(scale)}};
}

// ---- theme ---------------------------------------------------------------------------------------

struct ThemeState {
  // fixed is the window's own theme, from its creation options or set_theme. portal is the desktop
  // portal's color-scheme value, unset until read or when it was not a uint32. system_prefer_dark
  // is GTK's preference, read once at setup. These three are rules::effective_theme's inputs.
  std::optional<std::string> fixed;
  std::optional<std::uint32_t> portal;
  bool system_prefer_dark = false;
  // Remembers the theme last reported, so apply_theme emits only when the effective theme actually
  // changed.
  rules::ThemeTracker tracker;
  // Held here so the proxy, and the SettingChanged handler connected to it, stay alive for the
  // rest of the run.
  GDBusProxy* portal_proxy = nullptr;
  // Set at setup; before that apply_theme still sets GTK's preference but emits nothing.
  ipc::Host* host = nullptr;
};

// A function-local static, so one theme state is shared by every window and callback and is built
// at first use.
ThemeState& theme_state() {
  static ThemeState state;
  return state;
}

// Built fresh for each computation, so effective_theme and the tracker see the same state.
rules::ThemeInputs theme_inputs() {
  auto& s = theme_state();
  return {s.fixed, s.portal, s.system_prefer_dark};
}

// Makes GTK draw the window in the effective theme and tells the page when that theme changed.
void apply_theme() {
  auto& s = theme_state();
  std::string effective = rules::effective_theme(theme_inputs());
  // GTK's dark preference is a process-wide setting, so every window follows the one effective
  // theme; it is TRUE only for "dark".
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", effective == "dark", nullptr);
  // update receives the inputs after the change; an empty result means the theme is the same as
  // before, and no event is sent.
  if (auto changed = s.tracker.update(theme_inputs()); changed && s.host)
    s.host->emit_to("main", kThemeChanged, *changed);
}

// The portal's color-scheme arrives as v(u) from ReadOne and as v(v(u)) from the older Read.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  // A reference of its own lets the loop unref each layer the same way, while the caller's
  // reference stays the caller's. Each turn strips one variant layer, so v(v(u)) takes two turns.
  GVariant* v = g_variant_ref(value);
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  // Any payload that is not a uint32 yields none.
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  if (v) g_variant_unref(v);
  return out;
}

// Receives every D-Bus signal of the Settings proxy; only SettingChanged for the appearance
// namespace's color-scheme key changes anything.
void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The &s strings borrow from params, and value is a new reference, released at the end.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    // An unreadable value resets portal to none rather than keeping the old value.
    theme_state().portal = color_scheme_of(value);
    apply_theme();
  }
  if (value) g_variant_unref(value);
}

void watch_portal() {
  // Both the proxy creation and the first Read finish later on the loop. Until the portal answers,
  // the theme rests on the fixed theme and GTK's preference; apply_theme runs again once a value
  // arrives.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, "org.freedesktop.portal.Desktop",
      "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", nullptr,
      +[](GObject*, GAsyncResult* res, gpointer) {
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(res, nullptr);
        // Creation errors are discarded, since no GError is asked for.
        if (!proxy) return;  // no session bus: GTK's preference decides
        theme_state().portal_proxy = proxy;
        g_signal_connect(proxy, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
        // Uses Read with a 2000 ms timeout, whose value is nested one level deeper;
        // color_scheme_of unwraps both forms.
        g_dbus_proxy_call(
            proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr,
            +[](GObject* source, GAsyncResult* r, gpointer) {
              // The reply is null on any error or on timeout, and the portal value then stays
              // unset.
              GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), r, nullptr);
              if (!reply) return;  // no portal, or no such setting
              GVariant* value = nullptr;
              // The (v) tuple yields a new reference to the value, released once it is decoded.
              g_variant_get(reply, "(v)", &value);
              theme_state().portal = color_scheme_of(value);
              g_variant_unref(value);
              g_variant_unref(reply);
              apply_theme();
            },
            nullptr);
      },
      nullptr);
}

// ---- dropped files -------------------------------------------------------------------------------

struct DragState {
  // Identifies the current drag: data from a different context starts the state over.
  GdkDragContext* context = nullptr;
  // The local paths from the drag's uri-list, kept until the drop or the leave.
  std::vector<std::string> paths;
  // True once drag-enter was sent for this context. The list is then parsed only once, and motion
  // sends drag-over.
  bool entered = false;
  // The idle source of a leave that is still pending, or 0 when there is none.
  guint leave_source = 0;
  int x = 0, y = 0;
};

// One static state serves every web view, so only one drag is tracked at a time.
DragState& drag_state() {
  static DragState state;
  return state;
}

Json position_of(GtkWidget* view, int x, int y) {
  // Drag coordinates are multiplied by the view's scale factor: (10, 20) at scale 2 becomes (20,
  // 40).
  int scale = gtk_widget_get_scale_factor(view);
  return position_json(x, y, scale);
}

void reset_drag() {
  auto& d = drag_state();
  // The pending leave is removed first, so it cannot fire against the fresh state. The assignment
  // then clears every field.
  if (d.leave_source) g_source_remove(d.leave_source);
  d = DragState{};
}

void on_drag_data(GtkWidget* view, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint, guint,
                  gpointer) {
  auto& d = drag_state();
  GdkAtom target = gtk_selection_data_get_target(data);
  gchar* name = gdk_atom_name(target);
  bool uri_list = g_strcmp0(name, "text/uri-list") == 0;
  g_free(name);
  // Only text/uri-list data counts, and a negative length means the data could not be had.
  if (!uri_list || gtk_selection_data_get_length(data) < 0) return;
  if (d.context != context) {
    reset_drag();
    d.context = context;
  }
  // Data can arrive more than once in one drag; only the first arrival that yields paths sends
  // drag-enter.
  if (d.entered) return;
  const guchar* bytes = gtk_selection_data_get_data(data);
  int length = gtk_selection_data_get_length(data);
  // The bytes are not NUL-terminated, so GTK's length bounds the view.
  d.paths = rules::paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), length));
  // With no usable paths, entered stays false. Later data for the same context is tried again, and
  // motion and drop send nothing.
  if (d.paths.empty()) return;
  d.entered = true;
  Shell::current().host().emit_to("main", "window://drag-enter",
                                  Json{{"paths", d.paths}, {"position", position_of(view, x, y)}});
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint, gpointer) {
  auto& d = drag_state();
  d.x = x;
  d.y = y;
  // When a leave is followed by motion before the idle runs, it is cancelled, so the page sees no
  // spurious leave and enter pair.
  if (d.leave_source) {  // GTK left and came back within one loop turn
    g_source_remove(d.leave_source);
    d.leave_source = 0;
  }
  // Only the context that entered sends drag-over, and only while its drag-enter has gone out.
  if (d.entered && d.context == context)
    Shell::current().host().emit_to("main", "window://drag-over", Json{{"position", position_of(view, x, y)}});
  return FALSE;  // the web view goes on with its own HTML drag events
}

// GTK sends drag-leave before drag-drop too; the leave is sent only when no drop follows it.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  auto& d = drag_state();
  // Only one leave is queued at a time; a second one before the idle runs is dropped.
  if (d.leave_source) return;
  d.leave_source = g_idle_add(
      +[](gpointer) -> gboolean {
        auto& state = drag_state();
        state.leave_source = 0;
        // Read before reset_drag clears it, so the event goes out only for a drag the page was
        // told of.
        bool entered = state.entered;
        reset_drag();
        if (entered) Shell::current().host().emit_to("main", "window://drag-leave", nullptr);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext*, gint x, gint y, guint, gpointer) {
  auto& d = drag_state();
  // Copies are taken before reset_drag clears the state. The reset also removes the leave GTK
  // queued just before the drop, so no leave follows it.
  std::vector<std::string> paths = d.paths;
  bool entered = d.entered;
  reset_drag();
  // A drop that never entered (other data, or no local paths) is left wholly to the web view.
  if (!entered) return FALSE;
  // The file-system facility answers for what was dropped, as each drop arrives.
  for (const auto& p : paths) dropped_paths().admit(p, g_file_test(p.c_str(), G_FILE_TEST_IS_DIR));
  Shell::current().host().emit_to("main", "window://drag-drop",
                                  Json{{"paths", paths}, {"position", position_of(view, x, y)}});
  // FALSE lets the web view go on with its own drop handling too.
  return FALSE;
}

// Connected once for each created window's view; all four handlers share the one drag state.
void watch_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

// ---- the plugin's parts -------------------------------------------------------------------------

// Setup: the system's preference and the desktop portal's color scheme, followed from now on.
void start_following_the_system_theme(ipc::Host& host) {
  auto& s = theme_state();
  s.host = &host;
  gboolean dark = FALSE;
  // Read only here: new_toplevel sets this same GTK setting for a window created with "dark" or
  // "light", and apply_theme sets it afterwards. Read later, it would only return the shell's own
  // value.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  s.system_prefer_dark = dark;  // read before any window fixes its own theme
  watch_portal();
}

// A new window: its own theme applied, its drops watched.
void on_window_created(ipc::Host&, const std::string& label, const std::string& event) {
  // Only "created" events matter, for windows the shell holds.
  if (event != "created") return;
  if (!Shell::current().window(label)) return;
  // window_theme is the window's creation theme, or empty for an unknown label. A theme that
  // theme_argument rejects leaves the theme unfixed.
  auto fixed = rules::theme_argument(Json(Shell::current().window_theme(label)));
  // fixed is shared, so the window created last decides the fixed theme for all of them.
  theme_state().fixed = fixed ? *fixed : std::nullopt;
  theme_state().tracker.update(theme_inputs());  // the starting theme is no change
  // After the tracker update above, this only sets GTK's preference; no theme-changed event goes
  // out.
  apply_theme();
  if (WebKitWebView* view = Shell::current().webview(label)) watch_drops(view);
}

// What the page asks of its window: show it, follow the pointer in a move, toggle maximized.
void add_window_actions(ipc::Plugin& p) {
  p.commands["show"] = window_command([](CommandContext&, GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
    return Reply::null();
  });
  // Starts a move with button 1 at the pointer's position on the screen; the window manager moves
  // the window from there.
  p.commands["start_dragging"] = window_command([](CommandContext&, GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A display without a seat or pointer answers an error instead of starting a move.
    if (!pointer) return Reply::error("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Reply::null();
  });
  p.commands["internal_toggle_maximize"] = window_command([](CommandContext&, GtkWindow* w) {
    // A non-resizable window is left as it is, and the command still answers null.
    if (gtk_window_get_resizable(w)) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
    }
    return Reply::null();
  });
}

// The effective theme, and the page fixing or releasing the window's own.
void add_theme_commands(ipc::Plugin& p) {
  p.commands["theme"] =
      window_command([](CommandContext&, GtkWindow*) { return Reply::value(rules::effective_theme(theme_inputs())); });
  p.commands["set_theme"] = window_command([](CommandContext& ctx, GtkWindow*) {
    // A missing or non-object argument passes JSON null to theme_argument, and its verdict
    // decides. A rejection answers with its error text.
    auto theme = rules::theme_argument(ctx.args.is_object() && ctx.args.contains("value") ? ctx.args["value"] : Json());
    if (!theme) return Reply::error("invalid args `value` for command `set_theme`: " + theme.error().display());
    theme_state().fixed = *theme;
    // The page hears theme-changed when this changed the effective theme.
    apply_theme();
    return Reply::null();
  });
}

// Queries answered from GTK: the windows there are, sizes and positions in physical pixels.
void add_size_and_position_queries(ipc::Plugin& p) {
  // Not a window command: no label is needed. Only "main" is ever listed, and only while it
  // exists.
  p.commands["get_all_windows"] = [](CommandContext ctx) {
    Json labels = Json::array();
    if (Shell::current().window("main")) labels.push_back("main");
    ctx.respond(Reply::value(labels));
  };
  p.commands["scale_factor"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(double(gtk_widget_get_scale_factor(GTK_WIDGET(w)))); });
  p.commands["inner_size"] = window_command([](CommandContext&, GtkWindow* w) {
    // The inner size is the allocation of the window's child, the box holding the page and any
    // menu bar. A window without a child falls back to its own allocation.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    GtkAllocation a{};
    gtk_widget_get_allocation(child ? child : GTK_WIDGET(w), &a);
    return Reply::value(size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  });
  p.commands["outer_size"] = window_command([](CommandContext&, GtkWindow* w) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // Before the window is realized there are no frame extents, so the size comes from GTK without
    // decorations. Once realized, the extents include the frame.
    if (!gdk) {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return Reply::value(size_json(width, height, scale));
    }
    GdkRectangle r{};
    gdk_window_get_frame_extents(gdk, &r);
    return Reply::value(size_json(r.width, r.height, scale));
  });
  p.commands["inner_position"] = window_command([](CommandContext&, GtkWindow* w) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    int x = 0, y = 0;
    // An unrealized window reports (0, 0); a realized one gives the screen origin of its client
    // area.
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return Reply::value(position_json(x, y, scale));
  });
  p.commands["outer_position"] = window_command([](CommandContext&, GtkWindow* w) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return Reply::value(position_json(x, y, scale));
  });
}

// The window's state and properties, as GTK has them.
void add_window_state_queries(ipc::Plugin& p) {
  // window_has_state gives false for a window that is not realized yet.
  p.commands["is_fullscreen"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(window_has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); });
  p.commands["is_minimized"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(window_has_state(w, GDK_WINDOW_STATE_ICONIFIED)); });
  p.commands["is_maximized"] =
      window_command([](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_is_maximized(w))); });
  p.commands["is_focused"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_has_toplevel_focus(w))); });
  p.commands["is_decorated"] =
      window_command([](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_get_decorated(w))); });
  p.commands["is_resizable"] =
      window_command([](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_get_resizable(w))); });
  // Answers the same as is_resizable, matching internal_toggle_maximize, which acts only on
  // resizable windows.
  p.commands["is_maximizable"] =
      window_command([](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_get_resizable(w))); });
  p.commands["is_minimizable"] = window_command([](CommandContext&, GtkWindow*) { return Reply::value(true); });
  p.commands["is_closable"] =
      window_command([](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_window_get_deletable(w))); });
  p.commands["is_visible"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); });
  p.commands["is_enabled"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(bool(gtk_widget_get_sensitive(GTK_WIDGET(w)))); });
  p.commands["is_always_on_top"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(window_has_state(w, GDK_WINDOW_STATE_ABOVE)); });
  // A window without a title answers the empty string.
  p.commands["title"] = window_command(
      [](CommandContext&, GtkWindow* w) { return Reply::value(std::string(gtk_window_get_title(w) ?: "")); });
}

// The monitors (in physical pixels) and the pointer's position on them.
void add_monitor_queries(ipc::Plugin& p) {
  p.commands["current_monitor"] = window_command([](CommandContext&, GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // An unrealized window answers null rather than an error.
    if (!gdk) return Reply::null();
    return Reply::value(monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)));
  });
  p.commands["primary_monitor"] = window_command([](CommandContext&, GtkWindow* w) {
    return Reply::value(monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w)))));
  });
  p.commands["available_monitors"] = window_command([](CommandContext&, GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return Reply::value(list);
  });
  p.commands["monitor_from_point"] = window_command([](CommandContext& ctx, GtkWindow* w) {
    auto args = ctx.arguments();
    double x = args.required<double>("x"), y = args.required<double>("y");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    // x and y are truncated to int, so 10.9 becomes 10.
    return Reply::value(monitor_json(gdk_display_get_monitor_at_point(display, int(x), int(y))));
  });
  p.commands["cursor_position"] = window_command([](CommandContext&, GtkWindow* w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Reply::error("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Screen coordinates multiplied by the window's scale factor.
    return Reply::value(position_json(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  });
}

// Names of other systems' windowing; none here.
void add_other_systems_names(ipc::Plugin& p) {
  // Both answer null for any existing window; a missing window still answers "window not found".
  p.commands["activity_name"] = window_command([](CommandContext&, GtkWindow*) { return Reply::null(); });
  p.commands["scene_identifier"] = window_command([](CommandContext&, GtkWindow*) { return Reply::null(); });
}

}  // namespace

ipc::Plugin make_window_plugin() {
  ipc::Plugin p;
  p.name = "window";
  // Setup runs once from Shell::run before the loop starts, and on_window_event runs for each
  // window event. The command groups add commands with distinct names.
  p.setup = start_following_the_system_theme;
  p.on_window_event = on_window_created;
  add_window_actions(p);
  add_theme_commands(p);
  add_size_and_position_queries(p);
  add_window_state_queries(p);
  add_monitor_queries(p);
  add_other_systems_names(p);
  return p;
}

}  // namespace orvale::shell
