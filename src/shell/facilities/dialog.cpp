// The `dialog` facility: the file and folder picker, message boxes with custom button labels, the
// save dialog of the playlist export (managed state), and the page's alert and confirm as native dialogs.
#include <webkit2/webkit2.h>

#include <memory>
#include <thread>

#include "libs/library/playlist_export.h"
#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/automation_answer.h"
#include "shell/facilities/file_picker.h"
#include "shell/facilities/rules/message_dialog.h"
#include "shell/facilities/rules/save_name.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows a message box over the main window and calls `done` with true when OK was pressed.
void show_message(const rules::MessageDialogSpec& spec, std::function<void(bool)> done) {
  GtkWindow* parent = Shell::current().window("main");
  // The text goes through "%s": a '%' in it is shown, never read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(spec.kind), GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  if (!spec.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  // Button labels are shown literally, not as mnemonics.
  auto add_button = [&](const std::string& label, gint response) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  };
  if (spec.cancel_label) add_button(*spec.cancel_label, GTK_RESPONSE_CANCEL);
  add_button(spec.ok_label, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  using Done = std::function<void(bool)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        Done callback = *static_cast<Done*>(data);
        gtk_widget_destroy(GTK_WIDGET(d));
        callback(response == GTK_RESPONSE_OK);
      }),
      new Done(std::move(done)), [](gpointer p, GClosure*) { delete static_cast<Done*>(p); }, GConnectFlags(0));
  gtk_widget_show(dialog);
  // Tests answer the dialog themselves (automation only), as a press of OK or the other button would.
  if (auto answer = automation_answer("message"); answer && answer->is_boolean()) {
    gint response = answer->get<bool>() ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
    g_object_set_data(G_OBJECT(dialog), "orvale-answer", GINT_TO_POINTER(response));
    g_idle_add(
        +[](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "orvale-answer")));
          return G_SOURCE_REMOVE;
        },
        dialog);
  }
}

// The page's alert() and confirm() as native message boxes; prompt and the leave-page question keep
// the web view's own handling.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  rules::MessageDialogSpec spec;
  spec.message = webkit_script_dialog_get_message(dialog);
  spec.title = Shell::current().context().product_name;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) spec.cancel_label = "Cancel";
  webkit_script_dialog_ref(dialog);
  show_message(spec, [dialog, type](bool ok) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return TRUE;
}

// The export's save dialog: started on the event loop, answered on a thread of its own. A name chosen
// that does not end in the first filter's extension takes it ("summer mix" and "Vol. 2" are saved as
// "summer mix.m3u" and "Vol. 2.m3u", "mix.M3U" as "mix.m3u"). When a file of that whole name exists
// already, the dialog comes back showing it, so that replacing it is confirmed like any other choice of
// an existing file.
class GtkSaveDialog : public library::SaveDialog {
 public:
  bool show_save_dialog(std::vector<library::FileFilter> filters,
                        std::function<void(std::optional<std::string>)> on_done) override {
    run_on_main([filters = std::move(filters), on_done = std::move(on_done)] {
      std::string extension;
      if (!filters.empty() && !filters.front().extensions.empty()) extension = filters.front().extensions.front();
      auto finish = [on_done](std::optional<std::string> chosen) {
        std::thread([on_done, chosen = std::move(chosen)] { on_done(chosen); }).detach();
      };
      if (auto answer = automation_answer("save")) {
        if (!answer->is_string()) return finish(std::nullopt);
        return finish(rules::with_extension(answer->get<std::string>(), extension));
      }
      GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, Shell::current().window("main"),
                                                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      }
      struct Pending {
        std::function<void(std::optional<std::string>)> finish;
        std::string extension;
      };
      g_signal_connect_data(
          chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            std::optional<std::string> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
              if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                std::string saved = rules::with_extension(name, pending->extension);
                const bool named_anew = saved != name;
                g_free(name);
                if (named_anew && g_file_test(saved.c_str(), G_FILE_TEST_EXISTS)) {
                  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), saved.c_str());
                  // shown again once this answer has been handled
                  g_idle_add(
                      +[](gpointer dialog) -> gboolean {
                        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
                        return G_SOURCE_REMOVE;
                      },
                      d);
                  return;
                }
                chosen = std::move(saved);
              }
            }
            auto finish = pending->finish;
            g_object_unref(d);
            finish(std::move(chosen));
          }),
          new Pending{finish, extension}, [](gpointer p, GClosure*) { delete static_cast<Pending*>(p); },
          GConnectFlags(0));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    return true;
  }
};

}  // namespace

ipc::Plugin make_dialog_plugin() {
  ipc::Plugin p;
  p.name = "dialog";
  p.setup = [](ipc::Host& host) { host.state().manage<library::SaveDialog>(std::make_shared<GtkSaveDialog>()); };
  p.on_window_event = [](ipc::Host&, const std::string& label, const std::string& event) {
    if (event != "created") return;
    if (WebKitWebView* view = Shell::current().webview(label))
      g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  };
  // message {message, title, kind, okButtonLabel, cancelButtonLabel} -> true when OK was pressed
  // (Argument faults thrown here reach the page through the dispatcher's refusal.)
  p.commands["message"] = [](CommandContext ctx) {
    ctx.arguments().required<std::string>("message");
    auto respond = ctx.respond;
    show_message(rules::message_dialog_spec(ctx.args), [respond](bool ok) { respond(Reply::value(ok)); });
  };
  // open {options: {directory, multiple, title}} -> a path, a list of paths, or null
  p.commands["open"] = [](CommandContext ctx) {
    Json options = ctx.args.value("options", Json::object());
    ipc::Args args(options, "open");
    FileDialogOptions o;
    o.directory = args.optional<bool>("directory").value_or(false);
    o.multiple = args.optional<bool>("multiple").value_or(false);
    o.title = args.optional<std::string>("title");
    auto respond = ctx.respond;
    bool multiple = o.multiple;
    pick_files(Shell::current().window("main"), o, [respond, multiple](std::optional<std::vector<std::string>> chosen) {
      if (!chosen || chosen->empty()) return respond(Reply::null());
      if (multiple) return respond(Reply::value(*chosen));
      respond(Reply::value(chosen->front()));
    });
  };
  return p;
}

}  // namespace orvale::shell
