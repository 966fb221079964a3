/*
 * Brings the database schema up to date from three migrations whose SQL text is embedded as bytes
 * and fingerprinted with SHA-384. run_migrations first creates the bookkeeping table. It stops if
 * any row there is marked unsuccessful, then loads the recorded version-to-checksum pairs and
 * rejects recorded versions it does not know or checksums that differ. It then hands each
 * unrecorded migration, in version order, to apply. apply runs the migration and its bookkeeping
 * insert in one transaction, then writes the elapsed time in a separate update after the commit.
 * Every failure comes back as a DatabaseMigration error.
 */
#include "libs/database/migrations.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace orvale::database {
namespace embedded {
extern const char migration_1[];
extern const std::size_t migration_1_size;
extern const char migration_2[];
extern const std::size_t migration_2_size;
extern const char migration_3[];
extern const std::size_t migration_3_size;
}  // namespace embedded

namespace {

// Fills a zero-initialized 48-byte array, the size of a SHA-384 digest, through OpenSSL's one-shot
// EVP_Digest.
std::array<unsigned char, 48> sha384(std::string_view text) {
  std::array<unsigned char, 48> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr);
  return digest;
}

// The view spans exactly `size` bytes of the embedded array, so the checksum covers the stored
// text byte for byte and nothing is copied.
Migration make(std::int64_t version, std::string_view description, const char* data, std::size_t size) {
  std::string_view sql(data, size);
  return Migration{version, description, sql, sha384(sql)};
}

// The message also serves as the debug form, quoted, so debug() shows it as
// DatabaseMigration("…").
AppError migration_error(std::string text) { return AppError::database_migration(text, debug_quote(text)); }

AppError executing_migrations(const AppError& cause) {
  return migration_error("while executing migrations: " + cause.display());
}

// IF NOT EXISTS lets every run issue this; execution_time receives nanoseconds from apply.
const std::string kCreateTable = "CREATE TABLE IF NOT EXISTS " + std::string(MIGRATIONS_TABLE) +
                                 " (\n"
                                 "    version BIGINT PRIMARY KEY,\n"
                                 "    description TEXT NOT NULL,\n"
                                 "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                 "    success BOOLEAN NOT NULL,\n"
                                 "    checksum BLOB NOT NULL,\n"
                                 "    execution_time BIGINT NOT NULL\n"
                                 ");";

// Sequence: BEGIN, the migration SQL, the bookkeeping insert, COMMIT, then the time update;
// elapsed time is measured on the steady clock from before BEGIN.
Result<void> apply(Connection& connection, const Migration& migration) {
  const auto started = std::chrono::steady_clock::now();
  if (auto r = connection.execute("BEGIN"); !r) return executing_migrations(r.error());
  // A failure in the migration text itself is rolled back and reported with its version, e.g.
  // "while executing migration 2: error returned from database: …".
  if (auto r = connection.execute(migration.sql); !r) {
    (void)connection.execute("ROLLBACK");
    return migration_error("while executing migration " + std::to_string(migration.version) + ": " +
                           r.error().display());
  }
  // The row is written with success TRUE and execution_time -1 as a placeholder that the update
  // below overwrites.
  auto insert = connection.prepare("INSERT INTO " + std::string(MIGRATIONS_TABLE) +
                                   " (version, description, success, checksum, execution_time)"
                                   " VALUES (?, ?, TRUE, ?, -1)");
  // Each later step runs only while `inserted` still holds success, so the first failure of
  // prepare, bind, insert or COMMIT is kept and a single ROLLBACK covers all of them.
  Result<void> inserted = insert ? Result<void>() : Result<void>(insert.take_error());
  if (inserted) {
    // Bind failures are held by the statement and surface from run().
    insert->bind(1, migration.version).bind(2, migration.description);
    insert->bind_blob(3, migration.checksum.data(), migration.checksum.size());
    inserted = insert->run();
  }
  if (inserted) inserted = connection.execute("COMMIT");
  if (!inserted) {
    (void)connection.execute("ROLLBACK");
    return executing_migrations(inserted.error());
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
  // This runs after the commit, so if it fails the migration and its row stay applied with
  // execution_time -1 while the error is still returned.
  auto update =
      connection.prepare("UPDATE " + std::string(MIGRATIONS_TABLE) + " SET execution_time = ? WHERE version = ?");
  if (!update) return executing_migrations(update.error());
  update->bind(1, static_cast<std::int64_t>(elapsed)).bind(2, migration.version);
  if (auto r = update->run(); !r) return executing_migrations(r.error());
  return {};
}

}  // namespace

// The function-local static is built once, on first call, so the checksums are computed once;
// entries are in ascending version, the order the apply loop follows.
const std::array<Migration, 3>& migrations() {
  static const std::array<Migration, 3> all = {
      make(1, "create tables", embedded::migration_1, embedded::migration_1_size),
      make(2, "add album artist column", embedded::migration_2, embedded::migration_2_size),
      make(3, "add is compilation column", embedded::migration_3, embedded::migration_3_size),
  };
  return all;
}

Result<void> run_migrations(Connection& connection) {
  // The table is created first so the selects below also work on a brand-new database.
  if (auto r = connection.execute(kCreateTable); !r) return executing_migrations(r.error());

  {
    // Any row with success false stops everything; LIMIT 1 with ORDER BY names the lowest such
    // version.
    auto dirty = connection.prepare("SELECT version FROM " + std::string(MIGRATIONS_TABLE) +
                                    " WHERE success = false ORDER BY version LIMIT 1");
    if (!dirty) return executing_migrations(dirty.error());
    auto row = dirty->step();
    if (!row) return executing_migrations(row.error());
    // A true row means a row is ready, and column 0 holds its version; the statement is released
    // at the end of the block.
    if (*row)
      return migration_error("migration " + std::to_string(sqlite3_column_int64(dirty->raw(), 0)) +
                             " is partially applied; fix and remove row from `" + std::string(MIGRATIONS_TABLE) +
                             "` table");
  }

  std::map<std::int64_t, std::vector<unsigned char>> applied;
  {
    auto rows =
        connection.prepare("SELECT version, checksum FROM " + std::string(MIGRATIONS_TABLE) + " ORDER BY version");
    if (!rows) return executing_migrations(rows.error());
    for (;;) {
      auto row = rows->step();
      if (!row) return executing_migrations(row.error());
      if (!*row) break;
      // The checksum bytes are copied because the blob pointer is only valid until the next step.
      auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(rows->raw(), 1));
      int size = sqlite3_column_bytes(rows->raw(), 1);
      applied[sqlite3_column_int64(rows->raw(), 0)] = std::vector<unsigned char>(blob, blob + size);
    }
  }

  // Every recorded version must be among the known ones, e.g. a database holding version 4 fails
  // here before anything is applied.
  for (const auto& [version, checksum] : applied) {
    bool known = false;
    for (const auto& m : migrations()) known = known || m.version == version;
    if (!known)
      return migration_error("migration " + std::to_string(version) +
                             " was previously applied but is missing in the resolved migrations");
  }

  // Recorded migrations are compared by size and bytes, so a changed version 2 stops the run
  // before version 3 is applied; unrecorded ones are applied in order, and the first failure ends
  // the loop.
  for (const auto& migration : migrations()) {
    if (auto it = applied.find(migration.version); it != applied.end()) {
      const auto& recorded = it->second;
      if (recorded.size() != migration.checksum.size() ||
          std::memcmp(recorded.data(), migration.checksum.data(), recorded.size()) != 0)
        return migration_error("migration " + std::to_string(migration.version) +
                               " was previously applied but has been modified");
      continue;
    }
    if (auto r = apply(connection, migration); !r) return r;
  }
  return {};
}

}  // namespace orvale::database
