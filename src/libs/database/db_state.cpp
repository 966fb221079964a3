#include "libs/database/db_state.h"

#include <chrono>
#include <exception>

#include "libs/log/log.h"

namespace orvale::database {

Result<std::shared_ptr<DBState>> DBState::open(const std::filesystem::path& file) {
  std::shared_ptr<DBState> state(new DBState());
  std::promise<Result<void>> opened;
  auto result = opened.get_future();
  // The connection is made on the database thread, the only thread that ever uses it.
  state->thread_ = std::thread([core = state->core_, file, &opened] {
    auto db = DB::open(file);
    if (!db) {
      opened.set_value(db.take_error());
      return;
    }
    core->db = std::move(*db);
    opened.set_value(Result<void>());
    run(core);
  });
  auto r = result.get();
  if (!r) return r.take_error();  // the thread has ended; the state's destructor joins it
  return state;
}

DBState::~DBState() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    core_->pending.store(true, std::memory_order_release);  // ends a spin at once
  }
  core_->wake.notify_one();
  if (!thread_.joinable()) return;
  if (on_database_thread()) {
    thread_.detach();  // let go from inside a job: the thread drains the queue and ends by itself
  } else {
    thread_.join();
  }
}

void DBState::post(Job job) {
  bool notify;
  {
    std::lock_guard lock(core_->mutex);
    core_->queue.push_back(std::move(job));
    core_->pending.store(true, std::memory_order_release);
    notify = core_->sleeping;
  }
  if (notify) core_->wake.notify_one();
}

namespace {

// How long the thread looks for new jobs before it blocks. Short lookups (the stream server's) come
// in bursts; a blocked thread needs a wake-up per job, which on a busy machine costs far more than the
// job itself. The thread yields while it looks, so a thread it waits for that shares its core runs.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

void wait_briefly(const std::atomic<bool>& pending) {
  const auto deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  while (!pending.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

}  // namespace

void DBState::run(const std::shared_ptr<Core>& core) {
  // Every job queued at a wake-up is taken at once and run in order; jobs posted meanwhile queue up
  // behind them, so the order stays first come, first served.
  std::deque<Job> batch;
  for (;;) {
    {
      std::unique_lock lock(core->mutex);
      if (core->queue.empty() && !core->stopping) {
        lock.unlock();
        wait_briefly(core->pending);
        lock.lock();
        while (core->queue.empty() && !core->stopping) {
          core->sleeping = true;
          core->wake.wait(lock);
          core->sleeping = false;
        }
      }
      if (core->queue.empty()) return;
      batch.swap(core->queue);
      core->pending.store(false, std::memory_order_relaxed);
    }
    for (Job& job : batch) {
      try {
        job(*core->db);
      } catch (const std::exception& e) {
        log::error("orvale::libs::database", std::string("database job failed: ") + e.what());
      } catch (...) {
        log::error("orvale::libs::database", "database job failed");
      }
      job = nullptr;  // let go of what the job holds before the next one runs, as a single job would
    }
    batch.clear();
  }
}

}  // namespace orvale::database
