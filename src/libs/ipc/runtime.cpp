/*
 * Runs an io_context on its own threads from first use to process exit, and keeps two
 * heap-allocated thread pools for data-parallel loops. parallel_for_workers posts at most one task
 * per pool thread. Those tasks take item indices from a shared atomic counter. The caller blocks
 * on a condition variable until every task has counted itself finished, because the tasks use the
 * caller's stack variables and `fn` by reference.
 */
#include "libs/ipc/runtime.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvale::runtime {
namespace {

// At least two even on one core, or when hardware_concurrency reports 0 because the count is
// unknown.
unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

struct AsyncRuntime {
  boost::asio::io_context context;
  // Without the guard, run() would return as soon as the queue was empty, and every worker would
  // exit before any work is posted.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
  AsyncRuntime() {
    for (unsigned i = 0; i < worker_count(); ++i) threads.emplace_back([this] { context.run(); });
  }
  ~AsyncRuntime() {
    // Dropping the guard and stopping the context lets each run() return, so the joins below
    // finish.
    guard.reset();
    context.stop();
    for (auto& t : threads) t.join();
  }
};

AsyncRuntime& async_runtime() {
  static AsyncRuntime runtime;
  return runtime;
}

// Never destroyed: a thread that outlives main's return (opened files' reads) may still post to them.
boost::asio::thread_pool& data_pool(Pool which) {
  static auto* library = new boost::asio::thread_pool(worker_count());
  if (which == Pool::Library) return *library;
  // This pool is built only on the first request for OpenedFiles.
  static auto* opened_files = new boost::asio::thread_pool(worker_count());
  return *opened_files;
}

}  // namespace

boost::asio::io_context& async_context() { return async_runtime().context; }

void spawn(std::function<void()> work) { boost::asio::post(async_context(), std::move(work)); }

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
  parallel_for_workers(count, [&fn](std::size_t, std::size_t i) { fn(i); });
}

std::size_t parallel_task_count(std::size_t count) { return std::min<std::size_t>(count, worker_count()); }

void parallel_for_workers(std::size_t count, const std::function<void(std::size_t worker, std::size_t i)>& fn,
                          Pool pool) {
  if (count == 0) return;
  // Workers take indices from a shared counter, so slow files do not hold a fixed chunk back.
  std::atomic<std::size_t> next{0};
  // For example, 3 items on an 8-thread pool give 3 tasks, so no task starts with nothing to do.
  const std::size_t tasks = parallel_task_count(count);
  std::mutex mutex;
  std::condition_variable done;
  std::size_t finished = 0;
  for (std::size_t t = 0; t < tasks; ++t) {
    boost::asio::post(data_pool(pool), [&, t] {
      // The atomic post-increment hands each index to exactly one task, and a task leaves once its
      // index passes `count`.
      for (std::size_t i = next++; i < count; i = next++) fn(t, i);
      std::lock_guard lock(mutex);
      if (++finished == tasks) done.notify_one();
    });
  }
  std::unique_lock lock(mutex);
  // The predicate guards against spurious wakeups and a notify sent before this wait began.
  done.wait(lock, [&] { return finished == tasks; });
}

}  // namespace orvale::runtime
