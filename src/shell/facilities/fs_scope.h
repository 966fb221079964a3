// What the `fs` facility may read in this run: the paths dropped on the window so far (the `window`
// facility admits each drop as it arrives).
#pragma once

#include "shell/facilities/rules/dropped_paths.h"

namespace orvale::shell {

// The paths dropped on the window in this run (what `fs|lstat` answers for).
rules::DroppedPaths& dropped_paths();

}  // namespace orvale::shell
