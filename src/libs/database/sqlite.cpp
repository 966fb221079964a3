/*
 * Implements the thin SQLite layer. Connection::prepare hands out Statement handles, taking a
 * cached statement out of the LRU list while it is in use. The Statement destructor resets the
 * statement, clears its bindings and returns it through give_back, which evicts the least recently
 * used entries beyond capacity; handles with an empty key are finalized instead. step() times each
 * execution from its first step to done or error, logs the SQL at debug level and warns past one
 * second. Failures become Database-kind AppError values, and Row reads columns by name with strict
 * type checks.
 */
#include "libs/database/sqlite.h"

#include <chrono>

#include "libs/ipc/json.h"
#include "libs/log/log.h"

namespace orvale::database {
namespace {

constexpr std::string_view kLogTarget = "orvale::libs::database::sql";
// One second, in nanoseconds.
constexpr std::int64_t kSlowStatementNs = 1'000'000'000;

// The steady clock keeps measured durations unaffected by wall-clock changes.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AppError sqlite_error(int code, std::string_view message) {
  // E.g. code 1 with message "no such table: t" displays as "error returned from database: (code:
  // 1) no such table: t" and debugs as SqliteError { code: 1, message: "no such table: t" }.
  std::string text = "error returned from database: (code: " + std::to_string(code) + ") " + std::string(message);
  std::string debug = "SqliteError { code: " + std::to_string(code) + ", message: " + debug_quote(message) + " }";
  return AppError::database(std::move(text), std::move(debug));
}

AppError last_error(sqlite3* db) {
  // A null handle is reported as SQLITE_NOMEM.
  if (!db) return sqlite_error(SQLITE_NOMEM, "out of memory");
  return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

AppError row_not_found() {
  return AppError::database("no rows returned by a query that expected to return at least one row", "RowNotFound");
}

AppError column_decode_error(std::string_view column, std::string_view reason) {
  std::string text = "error occurred while decoding column " + debug_quote(column) + ": " + std::string(reason);
  std::string debug = "ColumnDecode { index: " + debug_quote(column) + ", source: " + debug_quote(reason) + " }";
  return AppError::database(std::move(text), std::move(debug));
}

// ---- Statement

Statement::Statement(Connection* connection, sqlite3_stmt* stmt, std::string key)
    : connection_(connection), stmt_(stmt), key_(std::move(key)) {}

// The moved-from handle gets a null stmt_, so its destructor neither resets nor returns the
// statement.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      stmt_(other.stmt_),
      key_(std::move(other.key_)),
      bind_error_(other.bind_error_),
      started_ns_(other.started_ns_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  // Reset and clear before release, so the next user of a cached statement starts from the top
  // with no bound values.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // An empty key comes from execute or from a cache capacity of 0.
  if (key_.empty()) {
    sqlite3_finalize(stmt_);
  } else {
    connection_->give_back(std::move(key_), stmt_);
  }
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away right after
  // binding.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  // Only the first failure is kept; later binds are still attempted.
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  int rc = sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Result<bool> Statement::step() {
  // bind_error_ is never cleared on this handle, so every later step on it fails with the same
  // code.
  if (bind_error_ != SQLITE_OK) return sqlite_error(bind_error_, sqlite3_errstr(bind_error_));
  // A value of -1 means no execution is in progress; timing starts at the first step, so a query
  // read row by row is timed up to its last step, including the caller's time between steps.
  if (started_ns_ < 0) {
    started_ns_ = now_ns();
    if (log::enabled(log::Level::Debug)) log::debug(kLogTarget, sqlite3_sql(stmt_));
  }
  int rc = sqlite3_step(stmt_);
  // A ready row leaves the timer running.
  if (rc == SQLITE_ROW) return true;
  std::int64_t elapsed = now_ns() - started_ns_;
  // Resetting to -1 makes a re-run of the same handle timed anew.
  started_ns_ = -1;
  if (elapsed > kSlowStatementNs) log::warn(kLogTarget, "slow statement: execution time exceeded alert threshold");
  if (rc == SQLITE_DONE) return false;
  // The connection's error is captured before the reset, which then readies the statement for
  // reuse.
  AppError error = last_error(sqlite3_db_handle(stmt_));
  sqlite3_reset(stmt_);
  return error;
}

Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return r.take_error();
    if (!*r) return {};
  }
}

// SQLite counts the connection's latest INSERT, UPDATE or DELETE, not necessarily this
// statement's.
std::int64_t Statement::changes() const { return sqlite3_changes64(sqlite3_db_handle(stmt_)); }

// A linear, case-sensitive scan; with duplicate column names the first one wins.
int Statement::column_index(std::string_view name) const {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    if (col && name == col) return i;
  }
  return -1;
}

// ---- Connection

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file,
                                                     const ConnectionOptions& options) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // On failure SQLite usually still returns a handle that carries the message and must be
    // closed; closing a null handle does nothing.
    AppError error = db ? last_error(db) : sqlite_error(rc, sqlite3_errstr(rc));
    sqlite3_close(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  // SQLite caps a requested limit at the build's compile-time maximum.
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, options.variable_limit);
  return std::unique_ptr<Connection>(new Connection(db, options.statement_cache_capacity));
}

Connection::~Connection() {
  // Cached statements are finalized before the close; sqlite3_close_v2 defers the actual close
  // until any other statement is finalized.
  clear_cache();
  sqlite3_close_v2(db_);
}

void Connection::clear_cache() {
  for (auto& [key, stmt] : lru_) sqlite3_finalize(stmt);
  lru_.clear();
  cached_.clear();
}

Result<void> Connection::execute(std::string_view sql) {
  // Statement by statement, so each one passes through the same slow-statement watch.
  std::string text(sql);
  // The copy gives a stable buffer for the tail pointers that walk it.
  const char* tail = text.c_str();
  const char* end = text.c_str() + text.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    // Each call compiles one statement and points `next` at the rest, so "CREATE …; INSERT …;"
    // runs as two. No transaction is added, so statements that already ran stay run when a later
    // one fails.
    int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &next);
    if (rc != SQLITE_OK) return last_error(db_);
    tail = next;
    if (!raw) continue;  // only blanks or comments were left
    // An empty key makes the statement finalized at the end of this iteration instead of cached.
    Statement statement(this, raw, {});
    auto r = statement.run();
    if (!r) return r.take_error();
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  std::string key(sql);
  // On a cache hit the entry leaves both lru_ and cached_, so preparing the same text while this
  // handle lives compiles a fresh statement.
  if (auto it = cached_.find(key); it != cached_.end()) {
    sqlite3_stmt* stmt = it->second->second;
    lru_.erase(it->second);
    cached_.erase(it);
    return Statement(this, stmt, std::move(key));
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return last_error(db_);
  // Text made only of whitespace or comments compiles to a null statement.
  if (!stmt) return sqlite_error(SQLITE_MISUSE, "empty statement");
  return Statement(this, stmt, capacity_ > 0 ? std::move(key) : std::string());
}

void Connection::give_back(std::string key, sqlite3_stmt* stmt) {
  // When two handles held the same text, the one returned second is finalized and the cached copy
  // is kept.
  if (cached_.count(key)) {  // the same text was prepared twice while in use
    sqlite3_finalize(stmt);
    return;
  }
  // The newest entry goes to the back and eviction pops from the front, e.g. with capacity 100 the
  // 101st return drops the least recently returned statement.
  lru_.emplace_back(key, stmt);
  cached_.emplace(std::move(key), std::prev(lru_.end()));
  while (lru_.size() > capacity_) {
    sqlite3_finalize(lru_.front().second);
    cached_.erase(lru_.front().first);
    lru_.pop_front();
  }
}

// ---- Row

Result<int> Row::index(std::string_view column) const {
  int i = statement_->column_index(column);
  if (i < 0) return column_decode_error(column, "no such column");
  return i;
}

Result<std::string> Row::text(std::string_view column) const {
  auto i = index(column);
  if (!i) return i.take_error();
  // The check is strict: a number in the column is not converted, and NULL also fails, so
  // optional_text handles nullable columns.
  if (sqlite3_column_type(stmt_, *i) != SQLITE_TEXT)
    return column_decode_error(column, "mismatched types; expected SQL type `TEXT`");
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
  // The byte count keeps embedded NUL characters; the text is fetched before its length, the order
  // SQLite recommends.
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, *i)));
}

Result<std::optional<std::string>> Row::optional_text(std::string_view column) const {
  auto i = index(column);
  if (!i) return i.take_error();
  if (sqlite3_column_type(stmt_, *i) == SQLITE_NULL) return std::optional<std::string>();
  auto t = text(column);
  if (!t) return t.take_error();
  return std::optional<std::string>(std::move(*t));
}

Result<std::int64_t> Row::integer(std::string_view column) const {
  auto i = index(column);
  if (!i) return i.take_error();
  if (sqlite3_column_type(stmt_, *i) != SQLITE_INTEGER)
    return column_decode_error(column, "mismatched types; expected SQL type `INTEGER`");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, *i));
}

// ---- list columns

Result<std::vector<std::string>> string_list_from_json(std::string_view column, std::string_view text) {
  // With exceptions disabled, bad input yields a discarded value instead of throwing.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return column_decode_error(column, "not valid JSON");
  if (!value.is_array()) return column_decode_error(column, "expected a JSON array of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (auto& item : value) {
    if (!item.is_string()) return column_decode_error(column, "expected a JSON array of strings");
    // Moves each string out of the parsed value rather than copying it.
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

}  // namespace orvale::database
