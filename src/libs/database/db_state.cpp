#include "libs/database/db_state.h"

#include <exception>

#include "libs/log/log.h"

namespace orvale::database {

namespace {

// How long run_now_or_post waits for another caller's short work before it queues: up to 8 looks,
// 64 pauses apart (a few microseconds in all; a lookup holds the database for well under one).
constexpr int kHoldRetries = 8;
constexpr int kPausesPerRetry = 64;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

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

DBState::~DBState() { shut_down(); }

void DBState::shut_down() {
  core_->stop.request_stop();
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_one();
  if (!thread_.joinable()) return;
  if (on_database_thread()) {
    thread_.detach();  // let go from inside a job: the thread drains the queue and ends by itself
    return;
  }
  thread_.join();
  // The connection closes here, not when the last holder of the state lets go: the program ends
  // right after its shut-down, without tearing down what it holds.
  std::lock_guard lock(core_->mutex);
  if (!core_->busy) core_->db.reset();
}

bool DBState::post(Job job) { return enqueue(std::move(job), true); }

bool DBState::post_read(Job job) { return enqueue(std::move(job), false); }

bool DBState::enqueue(Job job, bool may_write) {
  bool notify;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->ended) {
      lock.unlock();
      job = nullptr;  // dropped outside the lock: what it holds may post again
      return false;
    }
    // Counted before the job is queued: a read that sees the old count was queued ahead of it.
    if (may_write) core_->writes_posted.fetch_add(1, std::memory_order_acq_rel);
    core_->queue.push_back(std::move(job));
    notify = core_->sleeping;
  }
  if (notify) core_->wake.notify_one();
  return true;
}

bool DBState::try_hold() {
  // Another caller's short work holds the database and nothing is queued: it lets go within a
  // moment, so look again a few times before queueing behind it (a hand-off to the database thread
  // and back costs far more than the wait).
  for (int round = 0;; ++round) {
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->busy && core_->queue.empty() && !core_->stopping) {
        core_->busy = true;
        core_->held_by_caller.store(true, std::memory_order_relaxed);
        return true;
      }
      if (!core_->held_by_caller.load(std::memory_order_relaxed) || !core_->queue.empty() || round == kHoldRetries) {
        return false;
      }
    }
    for (int i = 0; i < kPausesPerRetry && core_->held_by_caller.load(std::memory_order_relaxed); ++i) cpu_pause();
  }
}

void DBState::release_hold() {
  bool notify;
  {
    std::lock_guard lock(core_->mutex);
    core_->busy = false;
    core_->held_by_caller.store(false, std::memory_order_relaxed);
    notify = core_->sleeping && !core_->queue.empty();
  }
  if (notify) core_->wake.notify_one();
}

void DBState::run(const std::shared_ptr<Core>& core) {
  // Every job queued at a wake-up is taken at once and run in order; jobs posted meanwhile queue up
  // behind them, so the order stays first come, first served. A job running on its caller's thread
  // (run_now_or_post) is waited for: jobs queued behind it run after it.
  std::deque<Job> batch;
  auto ready = [&] { return !core->queue.empty() && !core->busy; };
  for (;;) {
    {
      std::unique_lock lock(core->mutex);
      while (!ready() && !core->stopping) {
        core->sleeping = true;
        core->wake.wait(lock);
        core->sleeping = false;
      }
      if (core->queue.empty()) {
        core->ended = true;
        return;
      }
      // Stopping: the state is gone, so no caller can hold the database any longer.
      batch.swap(core->queue);
      core->busy = true;
    }
    for (Job& job : batch) {
      try {
        job(*core->db);
      } catch (const std::exception& e) {
        log::error("orvale::libs::database", std::string("database job failed: ") + e.what());
      } catch (...) {
        log::error("orvale::libs::database", "database job failed");
      }
      job = nullptr;       // let go of what the job holds before the next one runs, as a single job would
      ++core->generation;  // only this thread writes it, and only while it holds the database
    }
    batch.clear();
    std::lock_guard lock(core->mutex);
    core->busy = false;
  }
}

}  // namespace orvale::database
