// Stands in for the event loop of the running program: work handed to it waits, in the order it was
// handed, until a thread of the test runs it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvale::testing {

class TestLoop {
 public:
  // Notifies under the lock: a test may end, and the loop go, as soon as the work has run.
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    changed_.notify_all();
  }

  // The loop as OpenedFilesActions::run_on_loop.
  std::function<void(std::function<void()>)> hand() {
    return [this](std::function<void()> work) { post(std::move(work)); };
  }

  // Runs the next work handed over, on the calling thread, waiting for it at most `limit`; false when none
  // came in that time.
  bool run_next(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, limit, [this] { return !queue_.empty(); })) return false;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace orvale::testing
