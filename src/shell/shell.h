// Our web-view shell over GTK 3 and WebKitGTK: the event loop, the plugin chain with managed state and
// hooks, the main window with its web view, the command channel, events to the page and the page
// origin orvale://localhost/. Only the event-loop thread touches GTK and WebKit; other threads reach
// them through g_main_context_invoke.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>

#include "libs/error/app_error.h"
#include "libs/ipc/host.h"
#include "shell/core/app_context.h"
#include "shell/core/main_queue.h"
#include "shell/core/registry.h"
#include "shell/core/reply_bodies.h"

namespace orvale::shell {

struct ShellOptions {
  // Lets WebKitWebDriver drive the real program (tests only).
  bool automation = false;
  // The asset protocol's loopback origin and base URL ("http://127.0.0.1:PORT" and ".../TOKEN"); empty
  // when no asset server runs.
  std::string asset_origin;
  std::string asset_base;
  // Where large command values are kept for the page; when the asset origin serves them
  // (with_reply_bodies), made with its base URL. Null: the shell keeps them itself, for its own origin.
  std::shared_ptr<ReplyBodies> reply_bodies;
};

struct WindowOptions {
  std::string label = "main";
  std::string title;
  std::string theme;  // "dark", "light", anything else follows the system
  int width = 900, height = 550, min_width = 900, min_height = 550;
  bool resizable = true;
  bool visible = false;
  std::string page = "index.html";
};

class Shell {
 public:
  Shell(AppContext context, PluginRegistry registry, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The running shell (there is one per process), for the facility plugins.
  static Shell& current();

  // Builds the application (core facilities, then every plugin's setup hook in registration order), then
  // runs the event loop; `ready` runs once when the loop is ready. Returns the loop's exit code. A
  // failing setup hook prints "Failed to setup app: <text>" and returns 1.
  int run(std::function<Result<void>(Shell&)> ready);
  // Ends the event loop with `code`.
  void exit(int code);

  Result<void> create_window(const WindowOptions& options);
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* webview(std::string_view label) const;
  // Shows and presents the window.
  bool show_window(std::string_view label);
  // Whether the window shows the failure text in place of its page, which was given up because its web
  // process kept ending: nothing sent to the page reaches anyone.
  bool page_given_up(std::string_view label) const;
  // The theme the window was created with: "dark" or "light" fix it, anything else ("") follows the
  // system. Empty when there is no such window.
  std::string window_theme(std::string_view label) const;

  // The window's menu bar, built by the plugin that owns the menu: the shell places `bar` above the
  // page, hidden, and the window owns it from then on. False (and `bar` left alone) when there is no
  // such window or it has a bar already.
  bool attach_menu_bar(std::string_view label, GtkWidget* bar);
  bool has_menu_bar(std::string_view label) const;
  // Shows or hides the window's menu bar; false when the window has none.
  bool set_menu_bar_visible(std::string_view label, bool visible);

  ipc::Host& host();
  // Sends one event per payload (JSON text), in order, to every listener of `event`, with one call
  // into each listening page. Callable from any thread.
  void emit_many(std::string_view event, const std::vector<std::string>& payloads_json);
  const AppContext& context() const;
  const ShellOptions& options() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::shell
