#include "plugins/db/library_answer.h"

#include <sqlite3.h>

#include <utility>

#include "libs/ipc/runtime.h"
#include "libs/track/track.h"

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

// Writes the JSON text of one read in pieces on the async runtime while the database thread goes on
// reading; the pieces are joined in order once the last is written. The database thread itself never
// writes JSON.
class PieceWriter : public std::enable_shared_from_this<PieceWriter> {
 public:
  using Done = std::function<void(Result<std::shared_ptr<const std::string>>)>;
  explicit PieceWriter(Done done) : done_(std::move(done)) {}

  // Called on the database thread for each batch, in row order.
  void add(std::vector<Track> batch) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = parts_.size();
      parts_.emplace_back();
      ++pending_;
    }
    auto tracks = std::make_shared<std::vector<Track>>(std::move(batch));
    runtime::spawn([self = shared_from_this(), index, tracks] {
      std::string text;
      text.reserve(tracks->size() * 400);
      for (std::size_t i = 0; i < tracks->size(); ++i) {
        if (i) text += ',';
        serialize_track(text, (*tracks)[i]);
      }
      self->piece_done(index, std::move(text));
    });
  }

  // Called once the reading has ended, with its outcome.
  void read_done(Result<void> outcome) {
    std::lock_guard lock(mutex_);
    if (!outcome) error_ = outcome.take_error();
    finish_one_locked();
  }

 private:
  void piece_done(std::size_t index, std::string text) {
    std::lock_guard lock(mutex_);
    parts_[index] = std::move(text);
    finish_one_locked();
  }

  void finish_one_locked() {
    if (--pending_ > 0) return;
    runtime::spawn([self = shared_from_this()] { self->join(); });
  }

  void join() {
    if (error_) {
      done_(std::move(*error_));
      return;
    }
    std::size_t size = 2 + parts_.size();
    for (const auto& part : parts_) size += part.size();
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (i) out += ',';
      out += parts_[i];
      std::string().swap(parts_[i]);
    }
    out += ']';
    done_(std::make_shared<const std::string>(std::move(out)));
  }

  Done done_;
  std::mutex mutex_;
  std::vector<std::string> parts_;
  std::size_t pending_ = 1;  // the reading itself
  std::optional<AppError> error_;
};

}  // namespace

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
  state->post_read([self = shared_from_this(), on = state.get(), writes](DB& db) { self->serve(db, on, writes, nullptr); });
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
  // Read here, on the database thread, in this job's turn; the JSON text is written on the runtime.
  auto writer = std::make_shared<PieceWriter>(
      [self = shared_from_this(), read](Result<std::shared_ptr<const std::string>> text) {
        self->finish(read, std::move(text));
      });
  constexpr std::size_t kBatch = 2048;
  writer->read_done(db.for_each_track_batch(kBatch, [&](std::vector<Track> batch) { writer->add(std::move(batch)); }));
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
