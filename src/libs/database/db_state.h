// DBState: the managed state of the `database` plugin. One database thread owns the library's single
// SQLite connection (DB) and runs jobs one at a time from a first-come-first-served queue. Commands,
// the library scan and the stream server post jobs and get their results back without blocking their
// own thread; a job holds the database for as long as it runs (a scan is one long job).
// A short job may instead run at once on its caller's thread when the database is idle and nothing is
// queued (run_now_or_post): the order stays first come, first served, and the connection is still
// used by one job at a time.
//
//   auto state = host.state().get<DBState>();          // null until the background open has finished
//   state->post([](DB& db) { ... });                     // fire and forget
//   state->post([id](DB& db) { return db.get_track(id); },
//               [](Result<std::optional<Track>> r) { ... });  // callback on the database thread
//   auto future = state->submit([](DB& db) { return db.get_all_tracks(); });  // for threads that may block
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "libs/database/db.h"
#include "libs/error/app_error.h"
#include "libs/ipc/state.h"

namespace orvale::database {

class DBState {
 public:
  using Job = std::function<void(DB&)>;

  // Starts a database thread, opens `file` there (DB::open) and gives the state once the open and the
  // migrations have finished. Blocks the calling thread until then; on failure the connection is
  // closed and the thread stopped before the error is returned.
  static Result<std::shared_ptr<DBState>> open(const std::filesystem::path& file);

  // shut_down(), then lets go of the connection.
  ~DBState();
  DBState(const DBState&) = delete;
  DBState& operator=(const DBState&) = delete;

  // Queues a job; jobs run one after another in the order they were posted. Callable from any thread.
  // The job may change the database: it counts in writes_posted(). Once the database thread has ended
  // (shut_down), the job is dropped without running and the call answers false: a caller waiting on
  // submit's future is told by its broken promise; the same holds for post_read.
  bool post(Job job);
  // Queues a job that only reads; it does not count in writes_posted().
  bool post_read(Job job);

  // How many jobs that may change the database have been posted so far (post, not post_read). Two
  // reads posted while it stayed the same see the same database, so one answer may serve both.
  std::uint64_t writes_posted() const { return core_->writes_posted.load(std::memory_order_acquire); }
  // How many posted jobs wait for the database thread (not those it is running): tests wait on it to
  // know that work reached the queue.
  std::size_t queued() const {
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
  }

  // Asks long jobs (a scan) to stop at their next safe point; they check stop_token() between files.
  void request_stop() { core_->stop.request_stop(); }
  std::stop_token stop_token() const { return core_->stop.get_token(); }

  // For the program's end: asks long jobs to stop, runs the jobs still queued, then ends the database
  // thread and waits for it (unless called from it). Idempotent.
  void shut_down();

  // Queues `work(db)` and hands its result to `done` on the database thread right after it; keep
  // `done` short (answer a call, hand heavy work such as writing JSON to another thread).
  template <typename Work, typename Done>
  void post(Work work, Done done) {
    post([work = std::move(work), done = std::move(done)](DB& db) mutable { done(work(db)); });
  }

  // Runs `work(db)` here and now when the database is idle and no job waits, lets go of the database
  // and hands the result to `done` on this thread; otherwise does what post(work, done) does. For short
  // work that only reads (a lookup), from threads that may wait for one statement: never the GTK
  // thread. Work run here does not count in generation(). False, and neither run, once the database
  // thread has ended.
  template <typename Work, typename Done>
  bool run_now_or_post(Work work, Done done) {
    if (!try_hold())
      return post_read([work = std::move(work), done = std::move(done)](DB& db) mutable { done(work(db)); });
    auto result = [&] {
      Holding holding{*this};
      return work(*core_->db);
    }();
    done(std::move(result));
    return true;
  }

  // Queues `work(db)` and gives a future of its result. Never wait on it from the GTK thread.
  template <typename Work>
  auto submit(Work work) -> std::future<std::invoke_result_t<Work&, DB&>> {
    using R = std::invoke_result_t<Work&, DB&>;
    auto task = std::make_shared<std::packaged_task<R(DB&)>>(std::move(work));
    auto future = task->get_future();
    post([task](DB& db) { (*task)(db); });
    return future;
  }

  // True on the database thread (inside a job).
  bool on_database_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Read only from work that holds the database: counts the queued jobs run so far. While it stays the
  // same, nothing but run_now_or_post work has used the database in between.
  std::uint64_t generation() const { return core_->generation; }

 private:
  bool enqueue(Job job, bool may_write);
  // Takes the database for a job on the calling thread when it is idle and nothing is queued.
  bool try_hold();
  // Lets go of it again, and wakes the database thread for the jobs queued meanwhile.
  void release_hold();
  struct Holding {
    DBState& state;
    ~Holding() { state.release_hold(); }
  };

  // Shared with the thread, so the thread can finish its queue even when the last holder let go of
  // the state from inside a job.
  struct Core {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    // The thread is blocked on `wake` (under `mutex`): only then does post() pay for a notify.
    bool sleeping = false;
    // Some thread runs jobs: the database thread a batch, or a caller of run_now_or_post its own job.
    bool busy = false;
    std::uint64_t generation = 0;
    // The thread has left its loop: later jobs are dropped.
    bool ended = false;
    std::stop_source stop;
    std::atomic<std::uint64_t> writes_posted{0};
    // `busy` because of run_now_or_post work; set and cleared under `mutex`, read while waiting.
    std::atomic<bool> held_by_caller{false};
    std::unique_ptr<DB> db;
  };
  DBState() = default;
  static void run(const std::shared_ptr<Core>& core);

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::thread thread_;
};

// The managed DBState, or null while the database is still opening (or failed to open).
inline std::shared_ptr<DBState> find_db_state(const ipc::StateRegistry& registry) { return registry.get<DBState>(); }

}  // namespace orvale::database

namespace orvale::plugins::db {
using DBState = orvale::database::DBState;
}  // namespace orvale::plugins::db
