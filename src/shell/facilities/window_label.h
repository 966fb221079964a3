// Which window a facility command acts on: the one its optional "label" argument names, else the
// window that called.
#pragma once

#include <string>

#include "libs/ipc/plugin.h"

namespace orvale::shell {

// The window a command names in its optional "label" argument, else the calling window.
std::string label_arg(const ipc::CommandContext& ctx);

}  // namespace orvale::shell
