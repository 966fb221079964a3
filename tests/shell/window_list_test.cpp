// The shell's list of windows is changed on the event-loop thread and read from others (the scan asks
// from the database thread whether the main window is there). Needs a display; its worth is under
// ThreadSanitizer (docs/sanitizers.md), which reports the read when it is not under the list's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "shell/shell.h"

namespace orvale::shell {
namespace {

TEST(ShellWindowList, ReadFromAnotherThreadWhileTheLoopCreatesAndDestroysTheWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  AppContext context;
  context.product_name = "Orvale";
  ShellOptions options;
  options.automation = true;  // no page is loaded: the window list is all that is exercised
  Shell shell(context, PluginRegistry{}, options);

  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread reader;
  const int code = shell.run([&](Shell& s) -> Result<void> {
    // As the scan does from the database thread, again and again while the loop changes the list.
    reader = std::thread([&] {
      while (!stop.load()) seen += s.host().has_window("main") ? 1 : 0;
    });
    for (int i = 0; i < 3; ++i) {
      WindowOptions window;
      window.label = "other" + std::to_string(i);
      if (auto r = s.create_window(window); !r) return r;
    }
    if (auto r = s.create_window(WindowOptions{}); !r) return r;
    // Destroying a window clears the list and ends the loop.
    g_timeout_add(
        50,
        [](gpointer w) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(w));
          return G_SOURCE_REMOVE;
        },
        s.window("main"));
    return {};
  });
  stop = true;
  if (reader.joinable()) reader.join();
  EXPECT_EQ(code, 0);
  EXPECT_GT(seen.load(), 0);
  EXPECT_FALSE(shell.host().has_window("main"));
}

}  // namespace
}  // namespace orvale::shell
