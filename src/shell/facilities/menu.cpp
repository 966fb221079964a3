// The `menu` and `resources` facilities: context menus that the page describes at run time, shown at
// the pointer, or at a place of the page that the page names (a menu asked for from the keyboard opens
// at the focused element); the chosen item's id goes back to the page's handler. Labels are shown
// literally.
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/automation_answer.h"
#include "shell/facilities/page_callback.h"
#include "shell/facilities/rules/menu_items.h"
#include "shell/last_press.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

struct RuntimeMenu {
  std::vector<rules::MenuEntry> entries;
  std::int64_t handler = 0;
  std::string webview;  // the page that built it
};

struct Resources {
  std::mutex mutex;
  std::map<std::uint32_t, RuntimeMenu> menus;
  std::uint32_t next = 1;
};

Resources& resources() {
  static Resources r;
  return r;
}

struct Chosen {
  std::int64_t handler;
  std::string webview;
  std::string id;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* chosen = static_cast<Chosen*>(data);
  call_page_callback(chosen->webview, chosen->handler, dump_json(Json(chosen->id)));
}

// A text as long as a long title would make the menu as wide as the screen: each label is kept to this
// many average characters and ends in an ellipsis when cut. Its entry keeps the whole text.
constexpr int kMenuTextMaxChars = 50;

GtkWidget* labelled_item(const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());  // literal: no mnemonic underscores
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_LABEL(label)) {
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kMenuTextMaxChars);
  }
  return item;
}

void fill_menu(GtkMenuShell* shell, const std::vector<rules::MenuEntry>& entries, const RuntimeMenu& menu,
               std::map<const rules::MenuEntry*, GtkWidget*>& widgets) {
  for (const auto& e : entries) {
    GtkWidget* widget = nullptr;
    switch (e.kind) {
      case rules::MenuEntry::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case rules::MenuEntry::Kind::Item: {
        widget = labelled_item(e.text);
        auto* chosen = new Chosen{menu.handler, menu.webview, e.id};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_item_activate), chosen,
            [](gpointer p, GClosure*) { delete static_cast<Chosen*>(p); }, GConnectFlags(0));
        break;
      }
      case rules::MenuEntry::Kind::Submenu: {
        widget = labelled_item(e.text);
        GtkWidget* sub = gtk_menu_new();
        fill_menu(GTK_MENU_SHELL(sub), e.items, menu, widgets);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        break;
      }
    }
    gtk_widget_set_sensitive(widget, e.enabled);
    widgets[&e] = widget;
    gtk_menu_shell_append(shell, widget);
  }
}

// The page asks for a context menu in answer to a press, of the right button or of a key (Shift+F10, the
// Menu key), one command round trip later. GTK takes its grab for the press that asked, with the press's
// device and time, and needs it to know which button's release may choose an item: a menu popped up
// for nothing grabs as best it can and says so ("no trigger event"). That press is the view's latest;
// an older one is not what asked for the menu.
constexpr std::chrono::milliseconds kTriggerWithin{10000};

// What the menu is popped up for, owned by the caller: the view's latest press, else the event GTK is
// handling, else a press with no button made at the pointer's place `at` in the view.
GdkEvent* trigger_event(WebKitWebView* view, GdkDevice* pointer, const GdkRectangle& at) {
  if (const GdkEvent* press = last_press(view, kTriggerWithin)) return gdk_event_copy(press);
  if (GdkEvent* current = gtk_get_current_event()) return current;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
  GdkEvent* made = gdk_event_new(GDK_BUTTON_PRESS);
  made->button.window = gdk ? GDK_WINDOW(g_object_ref(gdk)) : nullptr;
  made->button.send_event = TRUE;
  made->button.time = GDK_CURRENT_TIME;
  made->button.x = at.x;
  made->button.y = at.y;
  made->button.button = 0;
  if (gdk) {
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(gdk, at.x, at.y, &root_x, &root_y);
    made->button.x_root = root_x;
    made->button.y_root = root_y;
  }
  if (pointer) gdk_event_set_device(made, pointer);
  return made;
}

// Whether the button of a press is still down: its release is then coming to the menu.
bool button_still_down(WebKitWebView* view, GdkDevice* pointer, const GdkEvent* press) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
  if (press->type != GDK_BUTTON_PRESS || !pointer || !gdk) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
  const guint button = press->button.button;
  const guint mask = button >= 1 && button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
  return (state & mask) != 0;
}

// The item of `menu` under a pointer event, when it can be chosen.
bool on_selectable_item(GtkWidget* menu, GdkEvent* event) {
  for (GtkWidget* w = gtk_get_event_widget(event); w; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_MENU_ITEM(w) && gtk_widget_get_parent(w) == menu)
      return !GTK_IS_SEPARATOR_MENU_ITEM(w) && gtk_widget_is_sensitive(w);
    if (w == menu) break;
  }
  return false;
}

// Keeps `menu` open through the release of the button that opened it, unless that release chooses an item.
void keep_open_through_release(GtkWidget* menu, guint button) {
  g_object_set_data(G_OBJECT(menu), "orvale-held-button", GUINT_TO_POINTER(button));
  g_signal_connect(menu, "button-release-event",
                   G_CALLBACK(+[](GtkWidget* m, GdkEventButton* event, gpointer) -> gboolean {
                     const guint held = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(m), "orvale-held-button"));
                     if (held == 0 || event->button != held) return FALSE;
                     g_object_set_data(G_OBJECT(m), "orvale-held-button", nullptr);  // the first release only
                     return on_selectable_item(m, reinterpret_cast<GdkEvent*>(event)) ? FALSE : TRUE;
                   }),
                   nullptr);
}

// Where a place of the page lies in the web view's own window: the page's zoom scales it, and a view
// drawn into its parent's window lies at its allocation there.
GdkRectangle place_in_view_window(WebKitWebView* view, const rules::MenuAnchor& at) {
  GtkWidget* widget = GTK_WIDGET(view);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  const bool own_window = gtk_widget_get_has_window(widget);
  const rules::PixelRect r = rules::anchor_in_window(at, webkit_web_view_get_zoom_level(view),
                                                     own_window ? 0 : allocation.x, own_window ? 0 : allocation.y);
  return GdkRectangle{r.x, r.y, r.width, r.height};
}

Reply popup(const RuntimeMenu& menu, const std::string& window_label, const std::optional<rules::MenuAnchor>& place) {
  WebKitWebView* view = Shell::current().webview(window_label);
  if (!view) return Reply::error("window not found");
  GtkWidget* gtk_menu = gtk_menu_new();
  std::map<const rules::MenuEntry*, GtkWidget*> widgets;
  // The menu owns copies of what its items need; the entries live until it is gone.
  auto* kept = new RuntimeMenu(menu);
  fill_menu(GTK_MENU_SHELL(gtk_menu), kept->entries, *kept, widgets);
  g_object_set_data_full(G_OBJECT(gtk_menu), "orvale-menu", kept,
                         [](gpointer p) { delete static_cast<RuntimeMenu*>(p); });
  gtk_widget_show_all(gtk_menu);
  gtk_menu_attach_to_widget(GTK_MENU(gtk_menu), GTK_WIDGET(view), nullptr);
  // Gone once closed; an item's activate runs before this.
  g_signal_connect(gtk_menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     g_idle_add(
                         +[](gpointer w) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(w));
                           return G_SOURCE_REMOVE;
                         },
                         m);
                   }),
                   nullptr);

  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkRectangle at{0, 0, 1, 1};
  if (gdk && pointer) gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  GdkEvent* trigger = trigger_event(view, pointer, at);
  // a named place: the menu's top-left corner at its top-left corner (moved or flipped to stay on screen)
  if (place) at = place_in_view_window(view, *place);
  // freed with the menu
  g_object_set_data_full(G_OBJECT(gtk_menu), "orvale-trigger", trigger,
                         [](gpointer e) { gdk_event_free(static_cast<GdkEvent*>(e)); });
  // A press whose button is still down: the menu stays open through its release unless that chooses an item.
  if (button_still_down(view, pointer, trigger)) keep_open_through_release(gtk_menu, trigger->button.button);
  if (gdk) {
    gtk_menu_popup_at_rect(GTK_MENU(gtk_menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(gtk_menu), trigger);
  }

  // Tests answer the popup themselves (automation only): choose an item as a click would, or dismiss.
  if (auto answer = automation_answer("menu")) {
    const rules::MenuEntry* entry = rules::find_menu_choice(kept->entries, *answer);
    GtkWidget* item = entry ? widgets[entry] : nullptr;
    if (item) g_object_set_data_full(G_OBJECT(gtk_menu), "orvale-choice", g_object_ref(item), g_object_unref);
    g_idle_add(
        +[](gpointer m) -> gboolean {
          auto* item = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(m), "orvale-choice"));
          if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
          gtk_menu_shell_deactivate(GTK_MENU_SHELL(m));
          return G_SOURCE_REMOVE;
        },
        gtk_menu);
  }
  return Reply::null();
}

}  // namespace

ipc::Plugin make_menu_plugin() {
  ipc::Plugin p;
  p.name = "menu";
  // new {items, handler} -> rid
  p.commands["new"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      auto handler = ctx.arguments().required<std::int64_t>("handler");
      auto entries = rules::parse_menu_items(ctx.args.value("items", Json::array()));
      if (!entries) return Reply::error("invalid args `items` for command `new`: " + entries.error().display());
      auto& r = resources();
      std::lock_guard lock(r.mutex);
      std::uint32_t rid = r.next++;
      r.menus[rid] = RuntimeMenu{std::move(*entries), handler, ctx.window_label};
      // The page builds a new menu for every opening and never closes the old ones: keep the latest.
      while (r.menus.size() > 64) r.menus.erase(r.menus.begin());
      return Reply::value(rid);
    });
  };
  // popup {rid, window, at?} shows the menu in that window: at the pointer, or at the place `at` of its page
  // ({x, y, width, height} in CSS pixels from the viewport's top-left corner).
  p.commands["popup"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      auto args = ctx.arguments();
      auto rid = args.required<std::uint32_t>("rid");
      auto window = args.optional<std::string>("window").value_or(ctx.window_label);
      auto place = rules::parse_menu_anchor(ctx.args);
      if (!place) return Reply::error("invalid args `at` for command `popup`: " + place.error().display());
      RuntimeMenu menu;
      {
        auto& r = resources();
        std::lock_guard lock(r.mutex);
        auto it = r.menus.find(rid);
        if (it == r.menus.end()) return Reply::error("menu resource " + std::to_string(rid) + " not found");
        menu = it->second;
      }
      return popup(menu, window, *place);
    });
  };
  return p;
}

ipc::Plugin make_resources_plugin() {
  ipc::Plugin p;
  p.name = "resources";
  p.commands["close"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      auto rid = ctx.arguments().required<std::uint32_t>("rid");
      auto& r = resources();
      std::lock_guard lock(r.mutex);
      r.menus.erase(rid);
      return Reply::null();
    });
  };
  return p;
}

}  // namespace orvale::shell
