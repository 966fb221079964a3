// The `dialog` facility's message box: text, kind and buttons read from the page's call.
#pragma once

#include <optional>
#include <string>

#include "libs/ipc/json.h"

namespace orvale::shell::rules {

struct MessageDialogSpec {
  std::string message;
  std::string title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;  // a second button only when given
};
MessageDialogSpec message_dialog_spec(const Json& args);

}  // namespace orvale::shell::rules
