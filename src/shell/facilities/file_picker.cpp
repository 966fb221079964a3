/*
 * Opens the native file or folder chooser and hands the chosen paths to a callback, or uses a
 * test's scripted answer instead. The callback is copied to the heap and owned by the response
 * closure, whose destroy notify deletes it. The response handler drops the chooser's reference
 * before calling back, so every path ends by calling `done` exactly once.
 */
#include "shell/facilities/file_picker.h"

#include "shell/facilities/automation_answer.h"
#include "shell/shell.h"

namespace orvale::shell {

void pick_files(GtkWindow* parent, const FileDialogOptions& options,
                std::function<void(std::optional<std::vector<std::string>>)> done) {
  if (auto answer = automation_answer("open")) {
    std::optional<std::vector<std::string>> chosen;
    if (answer->is_string())
      chosen = std::vector<std::string>{answer->get<std::string>()};
    else if (answer->is_array()) {
      // An array answer always gives a list, even an empty one; non-string entries are skipped, so
      // ["a", 3] gives {"a"}.
      chosen.emplace();
      for (const auto& p : *answer)
        if (p.is_string()) chosen->push_back(p.get<std::string>());
    }
    // Answered from the loop, as a real dialog would.
    post_to_main([done, chosen] { done(chosen); });
    return;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* cb = static_cast<Done*>(data);
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          chosen.emplace();
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          for (GSList* f = files; f; f = f->next) {
            // GTK hands over newly allocated strings, so each is copied and then freed.
            chosen->emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
        }
        // Copied first, because unreffing the chooser can finalize it and run the destroy notify
        // that deletes *cb.
        Done callback = *cb;
        g_object_unref(dialog);
        callback(std::move(chosen));
      }),
      new Done(std::move(done)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  // The reference from gtk_file_chooser_native_new is released only in the response handler.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace orvale::shell
