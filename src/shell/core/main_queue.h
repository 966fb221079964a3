// Work handed to the event-loop thread, the only thread that touches GTK and WebKit. Before the loop
// runs, work waits in the queue; while it runs, work runs there in the order it was handed over (at once
// when handed over on that thread); once the loop has ended, work is dropped and its caller told, so
// nothing runs GTK on another thread or after the display is gone, and nobody waits for work that will
// never run. Display-free: it needs only a GLib main context.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "libs/error/app_error.h"

namespace orvale::shell {

class MainQueue {
 public:
  // Work runs from idle sources of `context` (null: GLib's global default context, the one gtk_main runs).
  explicit MainQueue(GMainContext* context = nullptr) : context_(context) {}
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs `fn` on the loop thread: at once when called there while the loop runs, otherwise queued.
  // False, and `fn` dropped without running, once the loop has ended.
  bool run(std::function<void()> fn);
  // Queues `fn` for the loop thread's next idle moment, also when called there. False once ended.
  bool post(std::function<void()> fn);

  // Called on the loop thread from inside the running loop: from now on work handed over on that
  // thread runs at once.
  void loop_started();
  // Called on the loop thread once the loop has returned: the queued work is dropped (destroyed, so a
  // caller waiting for its result is told) and every later hand-over is refused.
  void loop_ended();

 private:
  bool enqueue(std::function<void()>& fn);
  static gboolean dispatch(gpointer self);

  GMainContext* context_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  GSource* source_ = nullptr;  // the pending dispatch of the queue, null when none
  std::thread::id loop_thread_;
  bool running_ = false;
  bool ended_ = false;
};

// The shell's queue for GLib's default context (the one gtk_main runs).
MainQueue& main_queue();

// Runs `fn` on the event-loop thread (at once when called there while the loop runs). Before the loop
// runs it waits in the queue; after the loop has ended it is dropped and the call answers false.
bool run_on_main(std::function<void()> fn);

// Runs `fn` on the event-loop thread at its next idle moment, also when called there (answers that
// must not arrive before the call that asked for them has returned). False once the loop has ended.
bool post_to_main(std::function<void()> fn);

// Runs `fn` on the event-loop thread and waits for its result; `if_dropped` when the loop ended before
// `fn` could run. For other threads only: called on the event-loop thread before the loop runs it
// would wait for itself.
template <typename Fn, typename R = std::invoke_result_t<Fn&>>
R run_on_main_and_wait(Fn fn, std::type_identity_t<R> if_dropped) {
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  // The queue holds the only reference, so dropping the work breaks the promise and ends the wait.
  if (!run_on_main([task = std::move(task)] { (*task)(); })) return if_dropped;
  try {
    return result.get();
  } catch (const std::future_error& e) {
    if (e.code() != std::future_errc::broken_promise) throw;
    return if_dropped;
  }
}

// The answer of work for the event loop that was dropped because the loop had ended.
inline AppError loop_ended_error() { return AppError::host("the program is closing"); }

}  // namespace orvale::shell
