#include "plugins/db/library_answer.h"

#include <sqlite3.h>

#include <utility>

#include "libs/track/track.h"
#include "libs/utils/memory.h"

namespace orvale::plugins::db {

using database::DB;

struct LibraryAnswer::Read {
  const DBState* state = nullptr;
  std::uint64_t writes = 0;
  std::int64_t data_version = 0;
  bool done = false;
  std::shared_ptr<const std::string> text;  // once done and read without error
  std::vector<ipc::Respond> waiting;
};

namespace {

// Changes whenever another connection (another program) has changed the file; our own changes are
// counted by DBState::writes_posted.
std::int64_t data_version(DB& db) {
  auto s = db.connection().prepare("PRAGMA data_version");
  if (!s) return -1;
  auto row = s->step();
  if (!row || !*row) return -1;
  return sqlite3_column_int64(s->raw(), 0);
}

}  // namespace

void LibraryAnswer::answer(const std::shared_ptr<DBState>& state, ipc::Respond respond) {
  std::uint64_t writes;
  {
    std::lock_guard lock(mutex_);
    writes = state->writes_posted();
    // a read under way with nothing posted since that may change the library: its text serves this call
    if (current_ && current_->state == state.get() && current_->writes == writes && !current_->done) {
      current_->waiting.push_back(std::move(respond));
      return;
    }
  }
  state->post_read([self = shared_from_this(), on = state.get(), writes, respond = std::move(respond)](DB& db) mutable {
    self->serve(db, on, writes, std::move(respond));
  });
}

void LibraryAnswer::prefetch(const std::shared_ptr<DBState>& state) {
  const auto writes = state->writes_posted();
  state->post_read(
      [self = shared_from_this(), on = state.get(), writes](DB& db) { self->serve(db, on, writes, nullptr); });
}

void LibraryAnswer::serve(DB& db, const DBState* state, std::uint64_t writes, ipc::Respond respond) {
  const auto version = data_version(db);
  std::shared_ptr<const std::string> ready;
  std::shared_ptr<Read> read;
  {
    std::lock_guard lock(mutex_);
    if (current_ && current_->state == state && current_->writes == writes && current_->data_version == version) {
      if (!current_->done) {
        if (respond) current_->waiting.push_back(std::move(respond));
        return;
      }
      ready = current_->text;
    }
    if (!ready) {
      read = std::make_shared<Read>();
      read->state = state;
      read->writes = writes;
      read->data_version = version;
      if (respond) read->waiting.push_back(std::move(respond));
      current_ = read;
    }
  }
  if (ready) {
    if (respond) respond(ipc::Reply::shared_json(std::move(ready)));
    return;
  }
  // Read here, on the database thread, in this job's turn, straight into the text: building the text
  // from the rows costs less than building records from them did, so no JSON is left for later.
  auto text = std::make_shared<std::string>();
  const std::size_t hint = size_hint_.load(std::memory_order_relaxed);
  if (hint) {
    text->reserve(hint + hint / 16);
    utils::prefer_huge_pages(text->data(), text->capacity());
  }
  auto written = db.write_all_tracks_json(*text);
  if (!written) {
    finish(read, written.take_error());
    return;
  }
  // The text is kept: give back what the growing buffer took beyond it.
  if (text->capacity() - text->size() > text->size() / 8) text->shrink_to_fit();
  size_hint_.store(text->size(), std::memory_order_relaxed);
  finish(read, std::shared_ptr<const std::string>(std::move(text)));
}

void LibraryAnswer::finish(const std::shared_ptr<Read>& read, Result<std::shared_ptr<const std::string>> text) {
  std::vector<ipc::Respond> waiting;
  {
    std::lock_guard lock(mutex_);
    read->done = true;
    waiting.swap(read->waiting);
    if (text) {
      read->text = std::move(*text);
    } else if (current_ == read) {
      current_ = nullptr;  // a failed read is not kept: the next call reads again
    }
  }
  for (auto& respond : waiting) {
    respond(read->text ? ipc::Reply::shared_json(read->text) : ipc::Reply::error(text.error().display()));
  }
}

}  // namespace orvale::plugins::db
