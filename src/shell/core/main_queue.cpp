#include "shell/core/main_queue.h"

#include <utility>

namespace orvale::shell {

MainQueue::~MainQueue() {
  std::lock_guard lock(mutex_);
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }
}

bool MainQueue::run(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (!(running_ && std::this_thread::get_id() == loop_thread_)) return enqueue(fn);
  }
  fn();
  return true;
}

bool MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  return !ended_ && enqueue(fn);
}

// Under `mutex_`.
bool MainQueue::enqueue(std::function<void()>& fn) {
  queue_.push_back(std::move(fn));
  if (!source_) {
    source_ = g_idle_source_new();
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_callback(source_, &MainQueue::dispatch, this, nullptr);
    g_source_attach(source_, context_);
  }
  return true;
}

gboolean MainQueue::dispatch(gpointer data) {
  auto* self = static_cast<MainQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->queue_);
    if (self->source_) {
      g_source_unref(self->source_);
      self->source_ = nullptr;
    }
  }
  // Work queued while this batch runs gets a dispatch of its own, after the batch.
  for (auto& fn : batch) {
    fn();
    fn = nullptr;
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::loop_started() {
  std::lock_guard lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
  running_ = true;
}

void MainQueue::loop_ended() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_ = true;
    dropped.swap(queue_);
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
  }
  // Destroyed outside the lock: a waiting caller's promise breaks here and it is told.
  dropped.clear();
}

MainQueue& main_queue() {
  // Never destroyed: threads may still hand work over while the process ends.
  static MainQueue* queue = new MainQueue();
  return *queue;
}

bool run_on_main(std::function<void()> fn) { return main_queue().run(std::move(fn)); }

bool post_to_main(std::function<void()> fn) { return main_queue().post(std::move(fn)); }

}  // namespace orvale::shell
