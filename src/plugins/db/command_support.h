// How a database command runs: look up DBState (refusing while the database opens), read the
// arguments, queue the store operation on the database thread, and write the result as JSON on the
// async runtime, so the database thread is free for the next job while a large result is written.
#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "libs/database/db_state.h"
#include "libs/ipc/plugin.h"
#include "libs/ipc/runtime.h"

namespace orvale::plugins::db {

// Result<void> carries no value; commands answering null map it to a unit value.
inline Result<std::monostate> unit(Result<void> r) {
  if (!r) return r.take_error();
  return std::monostate{};
}

// The reply of a command that answers null.
inline ipc::Reply write_null(std::monostate&) { return ipc::Reply::null(); }

// `work(DB&)` gives a Result<T>; `write(T&)` turns the value into the reply. `work` may change the
// database (run_read_on_database for work that only reads).
template <typename Work, typename Write>
void run_on_database(const std::shared_ptr<DBState>& state, ipc::Respond respond, Work work, Write write,
                     bool read_only = false) {
  auto job = [respond = std::move(respond), work = std::move(work),
              write = std::move(write)](database::DB& db) mutable {
    auto result = std::make_shared<decltype(work(db))>(work(db));
    runtime::spawn([respond = std::move(respond), write = std::move(write), result] {
      if (!*result) {
        respond(ipc::Reply::error(result->error().display()));
        return;
      }
      respond(write(result->value()));
    });
  };
  if (read_only) {
    state->post_read(std::move(job));
  } else {
    state->post(std::move(job));
  }
}

template <typename Work, typename Write>
void run_read_on_database(const std::shared_ptr<DBState>& state, ipc::Respond respond, Work work, Write write) {
  run_on_database(state, std::move(respond), std::move(work), std::move(write), true);
}

// The common frame of every command: state first, then the arguments (`start` reads them and calls
// run_on_database), refusing with the shell's texts.
template <typename Start>
void database_command(ipc::CommandContext& ctx, Start start) {
  auto state = ipc::require_state<DBState>(ctx, "dbState");
  if (!state) return;
  try {
    start(state);
  } catch (const ipc::InvalidArgs& e) {
    ctx.respond(ipc::Reply::error(e.what()));
  }
}

}  // namespace orvale::plugins::db
