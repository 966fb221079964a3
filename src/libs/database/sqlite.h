// A thin layer over the SQLite C interface: one connection with a cache of prepared statements,
// typed binding by position and errors as AppError values. A connection is used by one thread only
// (the database thread), so it is opened without SQLite's own mutex.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/error/app_error.h"

namespace orvale::database {

// "error returned from database: (code: N) message", the text every failed statement shows.
AppError sqlite_error(int code, std::string_view message);
// The error of the connection's last failed call.
AppError last_error(sqlite3* db);
// The text of a query that expected a row and found none.
AppError row_not_found();
// A column whose value could not be turned into the field's type.
AppError column_decode_error(std::string_view column, std::string_view reason);

// Settings of the library's one connection.
struct ConnectionOptions {
  int busy_timeout_ms = 5000;
  std::size_t statement_cache_capacity = 100;
  // Bound values per statement; the library's documented limits (16,383 ids in one track lookup)
  // follow from it, whatever the SQLite build allows.
  int variable_limit = 32766;
};

class Connection;

// A prepared statement taken from the connection's cache. It is reset and its bindings cleared when
// this handle goes away, so the next user starts clean.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binding, by 1-based position. Failures are kept and reported by the next step().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::uint16_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind_null(int index);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, discarding rows.
  Result<void> run();
  // Rows changed by the last run (INSERT, UPDATE, DELETE).
  std::int64_t changes() const;

  // The 0-based index of a result column by name, or -1.
  int column_index(std::string_view name) const;
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* stmt, std::string key);

  Connection* connection_;
  sqlite3_stmt* stmt_;
  std::string key_;  // cache key; empty when not cached
  int bind_error_ = SQLITE_OK;
  std::int64_t started_ns_ = -1;
};

class Connection {
 public:
  // Opens read-write, creating the file when it is missing, without SQLite's mutex and with a
  // private cache; sets the busy timeout and the bound-value limit.
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file,
                                                  const ConnectionOptions& options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a text of one or more statements, discarding rows.
  Result<void> execute(std::string_view sql);
  // A prepared statement for `sql`, from the cache when it was prepared before.
  Result<Statement> prepare(std::string_view sql);

  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db, std::size_t capacity) : db_(db), capacity_(capacity) {}
  void give_back(std::string key, sqlite3_stmt* stmt);
  void clear_cache();

  sqlite3* db_;
  std::size_t capacity_;
  // Least recently used first. A statement in use is taken out and put back when released.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cached_;
};

// Reads the row a statement stands on, by column name.
class Row {
 public:
  explicit Row(const Statement& statement) : stmt_(statement.raw()), statement_(&statement) {}

  Result<std::string> text(std::string_view column) const;
  Result<std::optional<std::string>> optional_text(std::string_view column) const;
  Result<std::int64_t> integer(std::string_view column) const;
  // The column's index, or a decode error naming it.
  Result<int> index(std::string_view column) const;
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  const Statement* statement_;
};

// A list of texts is written as the list columns hold it by string_list_to_json_text (libs/track).
// Reads such a column back; anything but an array of strings is a decode error.
Result<std::vector<std::string>> string_list_from_json(std::string_view column, std::string_view text);

}  // namespace orvale::database
