#include "shell/shell.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "libs/instance/single_instance.h"
#include "libs/log/log.h"
#include "shell/core/bridge.h"
#include "shell/core/child_process.h"
#include "shell/core/dispatcher.h"
#include "shell/core/embedded.h"
#include "shell/core/events.h"
#include "shell/core/reply_bodies.h"
#include "shell/core/web_process_ends.h"
#include "libs/utils/process_progress.h"
#include "shell/core_plugins.h"
#include "shell/dialogs.h"
#include "shell/facilities/open_url.h"
#include "shell/facilities/page_callback.h"
#include "shell/last_press.h"
#include "shell/tab_order.h"
#include "shell/tooltip_passthrough.h"
#include "shell/tooltip_recheck.h"
#include "shell/view_redraw.h"
#include "shell/window_icon.h"

namespace orvale::shell {
namespace {

Shell* g_current = nullptr;

GdkPixbuf* window_icon() {
  GInputStream* stream = g_memory_input_stream_new_from_data(kWindowIconPng, sizeof kWindowIconPng, nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return icon;
}

// The page's zoom, kept within what the mouse wheel and the zoom keys may reach.
void set_zoom(WebKitWebView* view, double zoom) { webkit_web_view_set_zoom_level(view, std::clamp(zoom, 0.25, 5.0)); }

// Ctrl with the mouse wheel zooms the page.
gboolean on_zoom_scroll(GtkWidget* w, GdkEventScroll* e, gpointer) {
  if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
  auto* v = WEBKIT_WEB_VIEW(w);
  double zoom = webkit_web_view_get_zoom_level(v);
  double dy = 0;
  if (e->direction == GDK_SCROLL_UP)
    dy = -1;
  else if (e->direction == GDK_SCROLL_DOWN)
    dy = 1;
  else if (e->direction == GDK_SCROLL_SMOOTH)
    dy = e->delta_y;
  if (dy == 0) return TRUE;
  zoom = dy < 0 ? zoom * 1.1 : zoom / 1.1;
  set_zoom(v, zoom);
  return TRUE;
}

// The zoom keys of a browser: Ctrl with plus or minus zooms the page, Ctrl+0 resets it.
gboolean on_zoom_key(GtkWidget*, GdkEventKey* e, gpointer view) {
  const auto mods = e->state & gtk_accelerator_get_default_mod_mask();
  if (!(mods & GDK_CONTROL_MASK) || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK))) return FALSE;
  auto* v = WEBKIT_WEB_VIEW(view);
  double zoom = webkit_web_view_get_zoom_level(v);
  switch (e->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom *= 1.1;
      break;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      zoom /= 1.1;
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom = 1.0;
      break;
    default:
      return FALSE;
  }
  set_zoom(v, zoom);
  return TRUE;
}

void watch_zoom(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_zoom_scroll), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_zoom_key), view);
}

// The top-level window: title, icon, size, and the theme it asks GTK for.
GtkWindow* new_toplevel(const WindowOptions& o) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, o.title.c_str());
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_window_set_default_size(window, o.width, o.height);
  gtk_window_set_resizable(window, o.resizable);
  if (o.theme == "dark" || o.theme == "light")
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", o.theme == "dark", nullptr);
  return window;
}

// The window's vertical box with the web view filling it; a menu bar may be put above the page later.
GtkWidget* place_page(GtkWindow* window, WebKitWebView* view, const WindowOptions& o) {
  // The minimum is the page's, not the window's: a menu bar shown above the page adds its height to
  // the window's minimum instead of taking it from the page.
  gtk_widget_set_size_request(GTK_WIDGET(view), o.min_width, o.min_height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  return box;
}

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string_view origin = kPageOrigin;
  return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}

// A clicked link that asks for a new window: only http, https, mailto and tel addresses leave the
// program, through the opener's scope; everything else is dropped.
void open_link_outside(const char* uri) {
  if (!uri) return;
  gchar* scheme = g_uri_parse_scheme(uri);
  std::string s = scheme ? scheme : "";
  g_free(scheme);
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  if (s != "http" && s != "https" && s != "mailto" && s != "tel") {
    log::warn("orvale", std::string("Refused to open link ") + uri);
    return;
  }
  if (auto opened = open_url_in_scope(uri); !opened) log::error("orvale", opened.error().display());
}

// Shut-down never waits long for background work: the plugins stop theirs (a scan stops between
// files) and everything is let go of in order; should that still take longer than this (a file read
// that hangs, say), the process ends at this bound with the loop's exit code.
constexpr std::chrono::milliseconds kShutdownBound{1500};

void bound_the_shutdown(int code) {
  std::thread([code] {
    std::this_thread::sleep_for(kShutdownBound);
    std::fprintf(stderr, "Shut-down took longer than %lld ms: ending now\n",
                 static_cast<long long>(kShutdownBound.count()));
    std::fflush(nullptr);
    std::_Exit(code);
  }).detach();
}

class ShellHost : public ipc::Host {
 public:
  explicit ShellHost(Shell::Impl& impl) : impl_(impl) {}
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view target, std::string_view event, const Json& payload) override;
  void emit_text(std::string_view event, std::string payload_json) override;
  bool has_window(std::string_view label) override;
  ipc::StateRegistry& state() override { return state_; }
  bool navigate(std::string_view label, std::string_view url) override;

 private:
  Shell::Impl& impl_;
  ipc::StateRegistry state_;
};

struct WindowEntry {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* box = nullptr;       // the page, and the menu bar above it once attached
  GtkWidget* menu_bar = nullptr;  // none until a plugin attaches one
  std::string theme;              // as the window was created with
  std::string page;               // the page's first address
  WebProcessEnds process_ends;    // of the page's web process
  // The page's web process, once found (find_web_process).
  std::optional<ChildProcess> web_process;
  // The page's current (re)load: committed, and come back since (came_back); until then its web process
  // is looked at every ProgressWatch::kLookEvery, and ended once it makes no progress.
  bool committed = false;
  bool ready = false;
  guint look_timer = 0;
  utils::ProgressWatch progress;
  // The shell ended the web process itself (a page that did not come back): already counted.
  bool ending_on_purpose = false;
};

struct MessageContext {
  Shell::Impl* impl;
  std::string label;
};

}  // namespace

struct Shell::Impl {
  Shell* self = nullptr;
  AppContext context;
  PluginRegistry registry;
  ShellOptions options;
  // Before the host: the host's managed state (the database thread) is let go of first, while the
  // events it may still emit have somewhere to go.
  EventHub events{call_page_callback, call_page_callback_many};
  ShellHost host{*this};
  std::unique_ptr<Dispatcher> dispatcher;
  std::shared_ptr<ReplyBodies> bodies;
  std::string policy;
  std::vector<std::string> scripts;  // every script injected, in order
  WebKitWebContext* web_context = nullptr;
  // Web processes the shell ended, held until they have run to their end.
  std::vector<ChildProcess> let_go;
  // Written only on the event-loop thread, under `windows_mutex`; read there freely, and under the
  // mutex from other threads (has_window: the scan asks from the database thread).
  std::map<std::string, WindowEntry, std::less<>> windows;
  mutable std::mutex windows_mutex;
  std::function<Result<void>(Shell&)> ready;
  bool ready_ran = false;
  int exit_code = 0;

  void build_web_context();
  static void on_page_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  // A (re)load of the page of window `label` began: its web process is watched until the page comes
  // back.
  void watch_for_ready(const std::string& label, WindowEntry& entry);
  static gboolean on_look(gpointer data);
  // Finds and holds the window's web process: the one web process child of the program that no window
  // holds and the shell has not let go of. WebKit starts a page's web process within the call that
  // loads it, so right after that call the page's is the only such child; a lone window loaded by the
  // test driver finds its own at the first look.
  void find_web_process(WindowEntry& entry);
  bool holds(pid_t pid) const;
  // The page is gone (its web process ended, or it did not come back): counted, and loaded again in a
  // new web process, or given up for the failure text when it keeps ending. `stuck`: its web process
  // may still run, stopped or hung, and is ended first.
  void page_ended(const std::string& label, WindowEntry& entry, const std::string& why, bool stuck);
  // The page's (re)load has committed and the page has loaded or talked on its channel since: its web
  // process works.
  static void came_back(WindowEntry& entry) {
    if (!entry.committed || entry.ready) return;
    entry.ready = true;
    if (entry.look_timer) g_source_remove(std::exchange(entry.look_timer, 0));
  }
  // Ends the page's web process, stopped or hung as it may be. One that has not finished starting
  // WebKit only lets go of, without ending the program as it does when such a process dies; that one
  // ends by itself once it runs on, and is resumed so that it does: left stopped, its death later (a
  // kill) would still end the program, or it would outlive the program.
  void end_web_process(WindowEntry& entry) {
    entry.ending_on_purpose = true;
    webkit_web_view_terminate_web_process(entry.view);
    std::erase_if(let_go, [](const ChildProcess& p) { return p.ended(); });
    if (!entry.web_process) return;
    entry.web_process->resume();
    let_go.push_back(std::move(*entry.web_process));
    entry.web_process.reset();
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data);
  // The steps of create_window that need the shell's state.
  WebKitUserContentManager* new_content_manager(const std::string& label);
  WebKitWebView* new_web_view(const std::string& label);
  void watch_page(WebKitWebView* view);
  static void on_window_destroyed(GtkWidget*, gpointer data);
  void stop_look_timers() {
    for (auto& [label, entry] : windows)
      if (entry.look_timer) g_source_remove(std::exchange(entry.look_timer, 0));
  }
  void run_ready();
  // Once the loop has ended: refuse work for it, release the running-instance lock, stop the plugins'
  // background work.
  void shut_down();
  // The shell's core plugins, then the chain in registration order.
  template <typename Fn>
  void each_plugin(Fn&& fn) const {
    for (const auto* list : {&registry.core(), &registry.chain()})
      for (const auto& plugin : *list) fn(plugin);
  }
  std::string label_of(WebKitWebView* view) const {
    for (const auto& [label, entry] : windows)
      if (entry.view == view) return label;
    return {};
  }
};

namespace {

void ShellHost::emit(std::string_view event, const Json& payload) { impl_.events.emit(event, dump_json(payload)); }
void ShellHost::emit_text(std::string_view event, std::string payload_json) { impl_.events.emit(event, payload_json); }
void ShellHost::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  impl_.events.emit_to(target, event, dump_json(payload));
}
bool ShellHost::has_window(std::string_view label) {
  std::lock_guard lock(impl_.windows_mutex);
  return impl_.windows.find(label) != impl_.windows.end();
}
bool ShellHost::navigate(std::string_view label, std::string_view url) {
  auto it = impl_.windows.find(label);
  if (it == impl_.windows.end() || !it->second.view) return false;
  std::string u(url);
  if (!is_page_uri(u.c_str())) return false;
  webkit_web_view_load_uri(it->second.view, u.c_str());
  return true;
}

}  // namespace

namespace {

// Serves a large command value kept for the requesting page; WebKit reads the stream in pieces.
void serve_reply_body(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> value) {
  WebKitURISchemeResponse* response;
  GInputStream* stream;
  if (!value) {
    stream = g_memory_input_stream_new();
    response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  } else {
    const auto size = value->size();
    const char* data = value->data();
    GBytes* bytes = g_bytes_new_with_free_func(
        data, size, [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
        new std::shared_ptr<const std::string>(std::move(value)));
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void Shell::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path).starts_with(ReplyBodies::kPathPrefix)) {
    std::string label = impl->label_of(webkit_uri_scheme_request_get_web_view(request));
    serve_reply_body(request, label.empty() ? nullptr : impl->bodies->fetch(label, path));
    return;
  }
  PageResponse r = serve_page_path(embedded_files(), path ? path : "/", impl->policy);
  gsize size = r.body.size();
  auto* body = new std::string(std::move(r.body));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(size), [](gpointer p) {});
  g_object_set_data_full(G_OBJECT(stream), "orvale-body", body,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, r.status,
                                        r.status == 200   ? "OK"
                                        : r.status == 404 ? "Not Found"
                                                          : "Error");
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean Shell::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
  auto* mc = static_cast<MessageContext*>(data);
  Impl* impl = mc->impl;
  auto it = impl->windows.find(mc->label);
  bool local = it != impl->windows.end() && it->second.view && is_page_uri(webkit_web_view_get_uri(it->second.view));
  if (local) came_back(it->second);  // the page runs
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid command message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  impl->dispatcher->dispatch_answer(message, CallOrigin{mc->label, local},
                                    [impl, label = mc->label, reply, js](ipc::Reply r) {
                                      run_on_main([impl, label, reply, js, r = std::move(r)]() mutable {
                                        std::string envelope = impl->bodies->answer(label, std::move(r));
                                        JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
                                        webkit_script_message_reply_return_value(reply, answer);
                                        g_object_unref(answer);
                                        webkit_script_message_reply_unref(reply);
                                        g_object_unref(js);
                                      });
                                    });
  return TRUE;
}

gboolean Shell::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // No new windows. A link clicked to open in a new window, or with Ctrl or Shift, opens outside the
  // program when it is a web, mail or phone address (the opener's own rule and scope).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (link_click) open_link_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The main frame never leaves our own origin.
  if (!is_page_uri(uri) && g_strcmp0(uri, "about:blank") != 0) {
    if (link_click && (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))
      open_link_outside(uri);
    else
      log::warn("orvale", std::string("Refused navigation to ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void Shell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::string label = impl->label_of(view);
  if (label.empty()) return;
  const char* uri_c = webkit_web_view_get_uri(view);
  std::string uri = uri_c ? uri_c : "";
  auto& entry = impl->windows.find(label)->second;
  if (event == WEBKIT_LOAD_STARTED && !entry.process_ends.given_up()) impl->watch_for_ready(label, entry);
  if (event == WEBKIT_LOAD_FINISHED) came_back(entry);
  if (event == WEBKIT_LOAD_COMMITTED) {
    entry.committed = true;
    impl->events.forget_webview(label);  // the old page's callbacks are gone
    impl->bodies->forget(label);         // and so are its unfetched answers
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  bool finished = event == WEBKIT_LOAD_FINISHED;
  impl->each_plugin([&](const ipc::Plugin& plugin) {
    if (plugin.on_page_load) plugin.on_page_load(impl->host, label, uri, finished);
  });
}

namespace {

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by the program";
  }
  return "ended";
}

// In place of a page that was given up: its failure text, centred, drawn by the shell itself (the web
// process cannot be relied on any more), in a window that is shown even if the page never showed it.
void show_failure_in_place_of_page(GtkWindow* window, GtkWidget* box, WebKitWebView* view, const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  int width = 0, height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(view), &width, &height);
  gtk_widget_set_size_request(label, width, height);
  gtk_widget_hide(GTK_WIDGET(view));
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_widget_show(label);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

}  // namespace

// The page's web process ended (WebKit crashed, a graphics driver failed, it was killed): the window
// would keep its last frame and take no input. The program and its servers run on; the page is loaded
// again in a new web process, unless it keeps ending.
void Shell::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::string label = impl->label_of(view);
  if (label.empty()) return;
  auto& entry = impl->windows.find(label)->second;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange(entry.ending_on_purpose, false)) return;
  entry.web_process.reset();
  if (entry.process_ends.given_up()) return;  // the failure is on screen already
  impl->page_ended(label, entry, termination_reason(reason), false);
}

void Shell::Impl::watch_for_ready(const std::string& label, WindowEntry& entry) {
  entry.committed = false;
  entry.ready = false;
  entry.progress = {};
  if (entry.look_timer) g_source_remove(entry.look_timer);
  entry.look_timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(utils::ProgressWatch::kLookEvery.count()), on_look,
                         new MessageContext{this, label}, [](gpointer p) { delete static_cast<MessageContext*>(p); });
}

gboolean Shell::Impl::on_look(gpointer data) {
  auto* mc = static_cast<MessageContext*>(data);
  auto it = mc->impl->windows.find(mc->label);
  if (it == mc->impl->windows.end()) return G_SOURCE_REMOVE;
  auto& entry = it->second;
  if (entry.ready || entry.process_ends.given_up()) {
    entry.look_timer = 0;
    return G_SOURCE_REMOVE;
  }
  mc->impl->find_web_process(entry);
  const ProcessLook look = entry.web_process ? entry.web_process->look() : ProcessLook{};
  if (!entry.progress.stalled(look, utils::ProgressWatch::Clock::now())) return G_SOURCE_CONTINUE;
  entry.look_timer = 0;
  mc->impl->page_ended(mc->label, entry, not_ready_reason(), true);
  return G_SOURCE_REMOVE;
}

void Shell::Impl::find_web_process(WindowEntry& entry) {
  static constexpr std::string_view kWebProcess = "WebKitWebProcess";
  if (entry.web_process && !entry.web_process->ended()) return;
  entry.web_process.reset();
  std::vector<pid_t> unheld;
  for (pid_t pid : ChildProcess::children_named(kWebProcess))
    if (!holds(pid)) unheld.push_back(pid);
  if (unheld.size() == 1) entry.web_process = ChildProcess::hold(unheld.front(), kWebProcess);
}

bool Shell::Impl::holds(pid_t pid) const {
  auto is = [pid](const ChildProcess& p) { return p.pid() == pid && !p.ended(); };
  for (const auto& [label, entry] : windows)
    if (entry.web_process && is(*entry.web_process)) return true;
  return std::any_of(let_go.begin(), let_go.end(), is);
}

void Shell::Impl::page_ended(const std::string& label, WindowEntry& entry, const std::string& why, bool stuck) {
  WebKitWebView* view = entry.view;
  events.forget_webview(label);  // the page's callbacks ended with it
  bodies->forget(label);
  const char* uri_c = webkit_web_view_get_uri(view);
  // Ended before its first load: the page's first address.
  const std::string uri = uri_c && *uri_c ? uri_c : entry.page;
  if (entry.process_ends.reload_after_end(WebProcessEnds::Clock::now())) {
    log::error("orvale", "The web process of window " + label + (stuck ? " is ended: " : " ended (") + why +
                             (stuck ? "" : ")") + "; loading " + uri + " again in a new one");
    if (stuck) end_web_process(entry);
    // A reload repeats a load that had committed; a page whose load never did has nothing to repeat
    // (the reload would do nothing and leave the window blank): its address is loaded anew.
    const bool reload = entry.committed && !stuck;
    watch_for_ready(label, entry);
    if (reload)
      webkit_web_view_reload(view);
    else
      webkit_web_view_load_uri(view, uri.c_str());
    find_web_process(entry);
    return;
  }
  if (entry.look_timer) g_source_remove(std::exchange(entry.look_timer, 0));
  if (stuck) end_web_process(entry);  // nothing will be shown of it any more
  log::error("orvale", "The web process of window " + label + " ended (" + why + ") " +
                           std::to_string(entry.process_ends.recent()) + " times within " +
                           std::to_string(WebProcessEnds::kWithin.count()) + " seconds; not loading the page again");
  show_failure_in_place_of_page(entry.window, entry.box, view,
                                web_process_failure_text(entry.process_ends.recent(), why));
}

WebKitWebView* Shell::Impl::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->run_ready();
  auto it = impl->windows.find("main");
  return it == impl->windows.end() ? nullptr : it->second.view;
}

void Shell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.product_name.c_str());
  webkit_application_info_set_version(info, impl->context.version_major, impl->context.version_minor,
                                      impl->context.version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), impl);
}

void Shell::Impl::build_web_context() {
  web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, "orvale", on_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvale");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvale");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void Shell::Impl::run_ready() {
  if (ready_ran) return;
  ready_ran = true;
  if (!ready) return;
  if (auto r = ready(*self); !r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.error().display().c_str());
    exit_code = 1;
    gtk_main_quit();
  }
}

// ---- a window and its page ------------------------------------------------------------------------

// The page's scripts, injected at document start, and the command channel "orvale" whose messages
// carry the window's label.
WebKitUserContentManager* Shell::Impl::new_content_manager(const std::string& label) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const auto& s : scripts) {
    WebKitUserScript* script = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  auto* mc = new MessageContext{this, label};
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::orvale", G_CALLBACK(on_message), mc,
      [](gpointer p, GClosure*) { delete static_cast<MessageContext*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "orvale", nullptr);
  return ucm;
}

// The web view of window `label`: our scripts and channel, no windows opened by scripts, media that
// may play on its own, and the automation switch. Null when WebKit cannot make one.
WebKitWebView* Shell::Impl::new_web_view(const std::string& label) {
  WebKitUserContentManager* ucm = new_content_manager(label);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Under test automation the page's console lines go to standard output, for the test logs.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            ucm, "settings", settings, "website-policies", policies,
                                            "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  g_object_unref(policies);
  return view;
}

// What the page may do to its web view: navigate within our origin only, report its loads to the
// plugins, come back when its web process ends, and never open the web view's own context menu (the
// page draws its own).
void Shell::Impl::watch_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

// Closing the window ends the program: its entry goes, then the loop.
void Shell::Impl::on_window_destroyed(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->stop_look_timers();
  for (auto& [label, entry] : impl->windows)
    if (entry.web_process) impl->let_go.push_back(std::move(*entry.web_process));
  {
    std::lock_guard lock(impl->windows_mutex);
    impl->windows.clear();
  }
  gtk_main_quit();
}

Shell::Shell(AppContext context, PluginRegistry registry, ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->context = std::move(context);
  impl_->registry = std::move(registry);
  impl_->options = std::move(options);
  impl_->bodies = impl_->options.reply_bodies ? impl_->options.reply_bodies : std::make_shared<ReplyBodies>();
  add_core_plugins(impl_->registry, impl_->events);
  impl_->dispatcher = std::make_unique<Dispatcher>(impl_->context.main_capability, impl_->registry, impl_->host);
  // The bridge comes first, so every later script and the page itself find window.__ORVALE__.
  impl_->scripts.push_back(bridge_script(impl_->options.asset_base));
  for (auto& s : impl_->registry.scripts()) impl_->scripts.push_back(std::move(s));
  std::vector<std::string> hashes;
  for (const auto& s : impl_->scripts) hashes.push_back(script_hash(s));
  impl_->policy = content_security_policy(impl_->context, impl_->options.asset_origin, hashes);
  g_current = this;
}

Shell::~Shell() {
  impl_->stop_look_timers();
  if (g_current == this) g_current = nullptr;
}

Shell& Shell::current() { return *g_current; }
ipc::Host& Shell::host() { return impl_->host; }
const AppContext& Shell::context() const { return impl_->context; }
const ShellOptions& Shell::options() const { return impl_->options; }

int Shell::run(std::function<Result<void>(Shell&)> ready) {
  gtk_init(nullptr, nullptr);
  impl_->ready = std::move(ready);
  impl_->build_web_context();
  try {
    impl_->each_plugin([&](const ipc::Plugin& plugin) {
      if (plugin.setup) plugin.setup(impl_->host);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    impl_->shut_down();
    return 1;
  }
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        main_queue().loop_started();
        static_cast<Impl*>(data)->run_ready();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  impl_->shut_down();
  return impl_->exit_code;
}

void Shell::Impl::shut_down() {
  bound_the_shutdown(exit_code);
  // A web process stopped now would outlive the program; running, it finds the program gone and ends.
  for (const auto& [label, entry] : windows)
    if (entry.web_process) entry.web_process->resume();
  for (const auto& process : let_go) process.resume();
  // Work still meant for the loop is dropped, and its waiting callers told.
  main_queue().loop_ended();
  // A launch made from now on becomes the running instance instead of handing over to this one.
  instance::release_primary_instance();
  // Background work (a scan) stops now; the plugins' state is let go of only after it has.
  each_plugin([&](const ipc::Plugin& plugin) {
    if (plugin.on_exit) plugin.on_exit(host);
  });
}

void Shell::exit(int code) {
  impl_->exit_code = code;
  gtk_main_quit();
}

Result<void> Shell::create_window(const WindowOptions& o) {
  if (impl_->windows.count(o.label)) return AppError::host("a window labelled " + o.label + " already exists");
  WebKitWebView* view = impl_->new_web_view(o.label);
  if (!view) return AppError::host("could not create the web view");
  GtkWindow* window = new_toplevel(o);
  GtkWidget* box = place_page(window, view, o);
  impl_->watch_page(view);
  watch_zoom(window, view);
  recheck_tooltip_on_new_frames(view);
  let_tooltips_pass_the_pointer();
  redraw_the_view_whole(view);
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_window_destroyed), impl_.get());
  keep_blocking_dialogs_above(window);
  keep_last_press(view);
  keep_tab_order_in_page(window, view);
  gtk_widget_show_all(box);
  const std::string url = std::string(kPageOrigin) + "/" + o.page;
  WindowEntry entry;
  entry.window = window;
  entry.view = view;
  entry.box = box;
  entry.theme = o.theme;
  entry.page = url;
  {
    std::lock_guard lock(impl_->windows_mutex);
    impl_->windows[o.label] = std::move(entry);
  }
  if (o.visible) gtk_widget_show(GTK_WIDGET(window));
  impl_->each_plugin([&](const ipc::Plugin& plugin) {
    if (plugin.on_window_event) plugin.on_window_event(impl_->host, o.label, "created");
  });
  // Under automation the driver decides when and where the page loads.
  if (!impl_->options.automation) {
    auto& added = impl_->windows.find(o.label)->second;
    impl_->watch_for_ready(o.label, added);
    webkit_web_view_load_uri(view, url.c_str());
    impl_->find_web_process(added);
  }
  return {};
}

GtkWindow* Shell::window(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.window;
}

void Shell::emit_many(std::string_view event, const std::vector<std::string>& payloads_json) {
  impl_->events.emit_many(event, payloads_json);
}

WebKitWebView* Shell::webview(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.view;
}

bool Shell::show_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return false;
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
  return true;
}

bool Shell::page_given_up(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it != impl_->windows.end() && it->second.process_ends.given_up();
}

std::string Shell::window_theme(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? std::string() : it->second.theme;
}

bool Shell::attach_menu_bar(std::string_view label, GtkWidget* bar) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end() || it->second.menu_bar) return false;
  GtkBox* box = GTK_BOX(it->second.box);
  gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(box, bar, 0);
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  std::lock_guard lock(impl_->windows_mutex);
  it->second.menu_bar = bar;
  return true;
}

bool Shell::has_menu_bar(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it != impl_->windows.end() && it->second.menu_bar;
}

bool Shell::set_menu_bar_visible(std::string_view label, bool visible) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end() || !it->second.menu_bar) return false;
  gtk_widget_set_visible(it->second.menu_bar, visible);
  return true;
}

}  // namespace orvale::shell
