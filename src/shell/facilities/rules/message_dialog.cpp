/*
 * Reads a message box's settings from the page's call, treating any missing or non-string field as
 * absent. Message and title default to empty, an unknown kind becomes "info", and an empty button
 * label keeps its default: "OK", or no cancel button at all.
 */
#include "shell/facilities/rules/message_dialog.h"

namespace orvale::shell::rules {

MessageDialogSpec message_dialog_spec(const Json& args) {
  MessageDialogSpec spec;
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
  };
  spec.message = text("message").value_or("");
  spec.title = text("title").value_or("");
  auto kind = text("kind").value_or("info");
  spec.kind = kind == "warning" || kind == "error" ? kind : "info";
  if (auto ok = text("okButtonLabel"); ok && !ok->empty()) spec.ok_label = *ok;
  if (auto cancel = text("cancelButtonLabel"); cancel && !cancel->empty()) spec.cancel_label = *cancel;
  return spec;
}

}  // namespace orvale::shell::rules
