// The schema migrations of the library database and the migrator that applies them. Each applied
// migration is recorded with its SHA-384 checksum in a bookkeeping table of the same database, so a
// database made by an earlier build runs only the migrations it lacks, and an edited migration text
// is caught instead of silently diverging.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/database/sqlite.h"
#include "libs/error/app_error.h"

namespace orvale::database {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;                    // the file's bytes, exactly
  std::array<unsigned char, 48> checksum;  // SHA-384 of `sql`
};

// The three migrations, in version order.
const std::array<Migration, 3>& migrations();

// The bookkeeping table. Its name and columns are the ones databases of earlier builds already carry.
inline constexpr std::string_view MIGRATIONS_TABLE = "_sqlx_migrations";

// Applies the missing migrations, each in its own transaction. Fails with DatabaseMigration:
// "migration {} is partially applied; fix and remove row from `_sqlx_migrations` table",
// "migration {} was previously applied but is missing in the resolved migrations",
// "migration {} was previously applied but has been modified",
// "while executing migration {}: {}", "while executing migrations: {}".
Result<void> run_migrations(Connection& connection);

}  // namespace orvale::database
