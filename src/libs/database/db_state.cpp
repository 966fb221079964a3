#include "libs/database/db_state.h"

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
  {
    std::lock_guard lock(core_->mutex);
    core_->queue.push_back(std::move(job));
  }
  core_->wake.notify_one();
}

void DBState::run(const std::shared_ptr<Core>& core) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(core->mutex);
      core->wake.wait(lock, [&] { return core->stopping || !core->queue.empty(); });
      if (core->queue.empty()) return;
      job = std::move(core->queue.front());
      core->queue.pop_front();
    }
    try {
      job(*core->db);
    } catch (const std::exception& e) {
      log::error("orvale::libs::database", std::string("database job failed: ") + e.what());
    } catch (...) {
      log::error("orvale::libs::database", "database job failed");
    }
  }
}

}  // namespace orvale::database
