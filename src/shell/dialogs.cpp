#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include "shell/shell.h"

namespace orvale::shell {

bool ask_blocking(const std::string& title, const std::string& message, const std::string& affirmative,
                  const std::string& negative) {
  return run_on_main_and_wait(
      [=] {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                                   message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), affirmative.c_str(), GTK_RESPONSE_YES);
        GtkWidget* safe = gtk_dialog_add_button(GTK_DIALOG(dialog), negative.c_str(), GTK_RESPONSE_NO);
        // The affirmative answer may destroy data (the fatal database dialog's reset deletes the storage
        // folder): Enter, or a key pressed before the user read the text, must take the negative one.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        gtk_widget_grab_focus(safe);
        gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response == GTK_RESPONSE_YES;
      },
      false);  // no dialog once the loop has ended: the safe answer
}

void show_error(const std::string& title, const std::string& message) {
  run_on_main([=] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  });
}

}  // namespace orvale::shell
