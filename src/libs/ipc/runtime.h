// The async runtime: a multi-threaded pool on which database, cover and menu commands, the
// database open and the HTTP servers' connections run; and fixed data-parallel pools for tag reading.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>
#include <vector>

namespace orvale::runtime {

// A process-wide io_context run by a fixed set of worker threads, started on first use.
boost::asio::io_context& async_context();
// Posts `work` to the async runtime.
void spawn(std::function<void()> work);

// The data-parallel pools, each of one thread per core. A call's tasks hold their pool's threads until the
// call's last item is done, so work that must not wait behind a long call has a pool of its own: a library
// scan reads on `Library`, files opened through the desktop on `OpenedFiles`.
enum class Pool { Library, OpenedFiles };

// Runs fn(i) for i in [0, count) on the library's data-parallel pool and waits; fn must be thread-safe.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);

// How many tasks parallel_for_workers runs for `count` items: at most the pool's size.
std::size_t parallel_task_count(std::size_t count);

// As parallel_for, on `pool`, also telling fn which of the call's tasks runs it: worker is below
// parallel_task_count(count), and one task runs one fn at a time, so per-worker state needs no lock.
void parallel_for_workers(std::size_t count, const std::function<void(std::size_t worker, std::size_t i)>& fn,
                          Pool pool = Pool::Library);

// Maps inputs to outputs in input order on the data-parallel pool.
template <typename In, typename Fn>
auto parallel_map(const std::vector<In>& inputs, Fn&& fn) -> std::vector<decltype(fn(inputs[0]))> {
  std::vector<decltype(fn(inputs[0]))> out(inputs.size());
  parallel_for(inputs.size(), [&](std::size_t i) { out[i] = fn(inputs[i]); });
  return out;
}

}  // namespace orvale::runtime
