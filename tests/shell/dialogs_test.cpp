// A launch that ends before its event loop runs tells its user in a message window; without a display
// (GTK never set up) it shows nothing and goes on, where standard error has said it all. A binary of its
// own: nothing here ever sets GTK up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/dialogs.h"

namespace orvale::shell {
namespace {

TEST(TellBeforeLoop, WithoutADisplayShowsNothingAndReturns) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  tell_before_loop("Orvale is not responding", "Orvale is already running, but it does not respond.");
  SUCCEED();
}

}  // namespace
}  // namespace orvale::shell
