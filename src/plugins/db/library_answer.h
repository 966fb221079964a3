// The answer of get_all_tracks: the whole library as one JSON text. It is large (about 38 MB for
// 100,000 tracks) and asked for often with nothing changed in between (every refresh of the page, two
// views at once), so one read serves every call that arrives while nothing that may change the
// library has been posted to the database since the read was posted:
//   - calls made while such a read is queued or running wait for it and get its text;
//   - its text is kept, and answers later calls in their turn on the database thread (no read), until
//     a job that may change the database is posted (DBState::writes_posted) or another program changes
//     the file (PRAGMA data_version); a call after that reads again, behind that job, so it sees it.
// The first read is started as soon as the database is open, before the page asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/database/db_state.h"
#include "libs/ipc/plugin.h"

namespace orvale::plugins::db {

class LibraryAnswer : public std::enable_shared_from_this<LibraryAnswer> {
 public:
  // Answers `respond` with the library's JSON text (or the read's error text).
  void answer(const std::shared_ptr<DBState>& state, ipc::Respond respond);
  // Starts a read for later calls when none is ready or under way.
  void prefetch(const std::shared_ptr<DBState>& state);

 private:
  struct Read;
  // On the database thread, in the call's turn: the kept text when it still holds, else a new read.
  // `writes` is DBState::writes_posted() when the call was posted.
  void serve(database::DB& db, const DBState* state, std::uint64_t writes, ipc::Respond respond);
  void finish(const std::shared_ptr<Read>& read, Result<std::shared_ptr<const std::string>> text);

  std::mutex mutex_;
  // The size of the last text written, to reserve the next one's room at once.
  std::atomic<std::size_t> size_hint_{0};
  // The latest read started: its text once written, or the calls waiting for it.
  std::shared_ptr<Read> current_;
};

}  // namespace orvale::plugins::db
