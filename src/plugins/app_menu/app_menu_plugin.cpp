/*
 * Builds the app-menu plugin. When a window reports "created", a GTK menu bar is built from
 * menu_bar(), and each entry's activation goes to handle_menu_event, which dispatches on the
 * item's Action. The show, hide and show_window commands run the GTK-free operations of commands.h
 * as runtime tasks. GtkWindowControl hands each window change back to the event loop and waits for
 * it. The ConfigManager the commands use comes from plugin state under kStateKey.
 */
#include "plugins/app_menu/app_menu_plugin.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "libs/config/manager.h"
#include "libs/ipc/runtime.h"
#include "libs/log/log.h"
#include "plugins/app_menu/app_icon.h"
#include "plugins/app_menu/commands.h"
#include "plugins/app_menu/menu_model.h"
#include "shell/core/app_context.h"
#include "shell/facilities/file_picker.h"
#include "shell/facilities/open_url.h"
#include "shell/facilities/window_state.h"
#include "shell/shell.h"

namespace orvale::plugins::app_menu {
namespace {

constexpr const char* kTarget = "orvale::plugins::app_menu";
// The state key the commands look up; when no manager is found, the command returns before any
// task is spawned.
constexpr const char* kStateKey = "configManager";

// Used from runtime tasks: each method runs its shell call on the event loop through
// run_on_main_and_wait and returns that call's result to the task.
class GtkWindowControl : public WindowControl {
 public:
  Result<void> set_menu_bar_visible(const std::string& label, bool visible) override {
    return shell::run_on_main_and_wait(
        [label, visible]() -> Result<void> {
          if (!shell::Shell::current().set_menu_bar_visible(label, visible))
            return AppError::host("window " + label + " has no menu bar");
          return {};
        },
        shell::loop_ended_error());
  }
  Result<void> show_window(const std::string& label) override {
    return shell::run_on_main_and_wait(
        [label]() -> Result<void> {
          if (!shell::Shell::current().show_window(label)) return AppError::host("window " + label + " not found");
          return {};
        },
        shell::loop_ended_error());
  }
};

// The logo is unreferenced right after being set, because the dialog keeps its own reference; a
// null icon just leaves the dialog without a logo.
void about(GtkWindow* parent) {
  const auto& ctx = shell::Shell::current().context();
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_version(about, ctx.version.c_str());
  // GTK expects a null-terminated array of strings, hence the trailing nullptr; the pointers only
  // need to live for the call.
  std::vector<const char*> authors;
  for (const auto& a : ctx.package.authors) authors.push_back(a.c_str());
  authors.push_back(nullptr);
  gtk_about_dialog_set_authors(about, authors.data());
  std::string site = shell::maker_web_origin();
  gtk_about_dialog_set_website(about, site.c_str());
  gtk_about_dialog_set_website_label(about, shell::maker_site_domain().c_str());
  if (GdkPixbuf* icon = load_app_icon()) {
    gtk_about_dialog_set_logo(about, icon);
    g_object_unref(icon);
  }
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Any response, closing included, destroys the dialog, so dismissing it leaves nothing behind.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Editing always targets the main window's web view, whichever window's menu was used; without
// that view nothing happens.
void edit(WebKitWebView* view, const char* command) {
  if (view) webkit_web_view_execute_editing_command(view, command);
}

// Runs on the event-loop thread. Failures have no caller: they are logged.
void handle_menu_event(const std::string& label, const MenuItem& item) {
  auto& app = shell::Shell::current();
  // The window whose menu fired, used for dialogs, the picker and minimizing; it may be null if
  // the window is gone.
  GtkWindow* window = app.window(label);
  WebKitWebView* main_view = app.webview("main");
  switch (item.action) {
    case Action::Emit:
      // An Emit item whose id has no entry in the event table emits nothing.
      if (auto event = event_for_id(item.id)) app.host().emit(*event, nullptr);
      break;
    case Action::AddMusicFolder:
      shell::pick_files(window, {true, false, std::nullopt}, [](std::optional<std::vector<std::string>> chosen) {
        if (!chosen || chosen->empty()) return;  // cancelled: nothing happens
        // Only the first chosen path is sent, as a one-element array.
        shell::Shell::current().host().emit("AddLibraryFolders", Json::array({chosen->front()}));
      });
      break;
    case Action::Reload: {
      // Reloading goes through the host's navigate to the page's current URI; a view without a URI
      // is only logged.
      const char* uri = main_view ? webkit_web_view_get_uri(main_view) : nullptr;
      if (!uri) {
        log::error(kTarget, "webview should havea a URL");
        break;
      }
      if (!app.host().navigate("main", uri)) log::error(kTarget, std::string("Could not reload ") + uri);
      break;
    }
    case Action::ToggleDevtools: {
      if (!main_view) break;
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(main_view);
      // The inspector has a web view only while it is open, so the same item opens and closes it.
      if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
      break;
    }
    case Action::Minimize:
      if (window) gtk_window_iconify(window);
      break;
    case Action::ReportIssue:
      if (auto r = shell::open_url_in_scope(shell::maker_web_origin()); !r)
        log::error(kTarget, "Could not open the issue page: " + r.error().display());
      break;
    case Action::Quit:
      shell::save_window_states();
      app.exit(0);
      break;
    case Action::Undo:
      edit(main_view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Action::Redo:
      edit(main_view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Action::Cut:
      edit(main_view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Action::Copy:
      edit(main_view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Action::Paste:
      edit(main_view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Action::SelectAll:
      edit(main_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Action::About:
      about(window);
      break;
    case Action::None:
      break;
  }
}

// Per-entry data for the activate handler. The item pointer points into the static vector of
// menu_bar(), which lives as long as the program, so it stays valid as long as the entry does.
struct Activation {
  std::string label;
  const MenuItem* item;
};

// The window-ready hook: the bar with its accelerators, attached above the web view and hidden at once.
void build_app_menu(const std::string& label) {
  auto& app = shell::Shell::current();
  GtkWindow* window = app.window(label);
  // A window that already has a bar is left alone, so a repeated "created" event adds no second
  // bar.
  if (!window || app.has_menu_bar(label)) return;
  // The About item's icon is part of the program; without it the menu cannot be completed.
  if (GdkPixbuf* icon = load_app_icon()) {
    g_object_unref(icon);
  } else {
    std::fprintf(stderr, "Failed to load icon from path: %s\n", app_icon_path().c_str());
    std::exit(1);
  }
  // One accelerator group per window, shared by every submenu; the window keeps its own reference,
  // so this one is dropped at once.
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  g_object_unref(accel);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu_bar()) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(submenu.label).c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);
    for (const auto& item : submenu.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(item.label).c_str());
      // Predefined items have no accelerator, so this is empty for them. When parsing yields key
      // 0, no accelerator is added.
      std::string accel_name = gtk_accelerator_name(item.accelerator);
      if (!accel_name.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel_name.c_str(), &key, &mods);
        if (key) gtk_widget_add_accelerator(entry, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      }
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* a = static_cast<Activation*>(data);
            handle_menu_event(a->label, *a->item);
          }),
          new Activation{label, &item}, [](gpointer p, GClosure*) { delete static_cast<Activation*>(p); },
          GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  app.attach_menu_bar(label, bar);
}

using Operation = Result<void> (*)(WindowControl&, config::ConfigManager&, const std::string&);

// Each command runs as a task on the async runtime; the window side is done on the event loop.
ipc::Command on_runtime(Operation operation) {
  return [operation](ipc::CommandContext ctx) {
    auto manager = ipc::require_state<config::ConfigManager>(ctx, kStateKey);
    if (!manager) return;
    // The task holds the manager's shared pointer, so the settings outlive the command call.
    // respond gets null on success or the error's display text.
    runtime::spawn([operation, manager, label = ctx.window_label, respond = ctx.respond] {
      GtkWindowControl windows;
      auto r = operation(windows, *manager, label);
      respond(r ? ipc::Reply::null() : ipc::Reply::error(r.error().display()));
    });
  };
}

}  // namespace

ipc::Plugin make_app_menu_plugin() {
  ipc::Plugin p;
  p.name = "app-menu";
  // Only the "created" event is acted on; every other window event is ignored.
  p.on_window_event = [](ipc::Host&, const std::string& label, const std::string& event) {
    if (event == "created") build_app_menu(label);
  };
  p.commands["show"] = on_runtime(show_menu_bar);
  p.commands["hide"] = on_runtime(hide_menu_bar);
  // Wrapped in a lambda because show_window_with_bar takes a const ConfigManager, which does not
  // match the Operation signature.
  p.commands["show_window"] = on_runtime([](WindowControl& w, config::ConfigManager& c, const std::string& label) {
    return show_window_with_bar(w, c, label);
  });
  return p;
}

}  // namespace orvale::plugins::app_menu
