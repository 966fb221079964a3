/*
 * Resolves the window a command targets: its "label" argument, else the caller's.
 */
#include "shell/facilities/window_label.h"

namespace orvale::shell {

std::string label_arg(const ipc::CommandContext& ctx) {
  auto label = ctx.arguments().optional<std::string>("label");
  return label ? *label : ctx.window_label;
}

}  // namespace orvale::shell
