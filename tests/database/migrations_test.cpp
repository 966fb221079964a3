/*
 * Tests the built-in migration list and what `DB::open` does with it. Each test builds a database
 * file in a fresh `TempDir`, opens it through `DB::open`, then reads the file back with `exec_sql`
 * to see which migrations were recorded and which schema resulted. `make_version_1_file` writes a
 * file that records only the first migration. That file is the starting point for both the upgrade
 * test and the refusal tests.
 */
#include "libs/database/migrations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/test_support.h"
#include "libs/database/db.h"

namespace orvale::database {
namespace {

using orvale::testing::exec_sql;
using orvale::testing::TempDir;

// Writes lowercase hex, two digits per byte with the high half first, so byte 0xd1 becomes "d1".
// 48 bytes give the 96 characters the expected digests have.
std::string hex(const std::array<unsigned char, 48>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Every database that recorded these migrations stores these digests: a changed byte in a migration
// file would lock users out of their library.
TEST(MigrationsTest, CarriesTheExactTextsAndChecksums) {
  // Exactly three migrations are expected, so adding one means updating this test.
  const auto& all = migrations();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].version, 1);
  EXPECT_EQ(all[0].description, "create tables");
  // The first migration is checked by its length and first line, while the two short ones are
  // compared in full.
  EXPECT_EQ(all[0].sql.size(), 728u);
  EXPECT_EQ(all[0].sql.substr(0, 26), "-- Tracks Table + Indices\n");
  EXPECT_EQ(hex(all[0].checksum),
            "d19cc6563eb6e8db26facd9bebd3b0e79028b4db3aaa0f0e3ad2e1df095199b57429ef75eaab9a470160ab7115a7a5a9");
  EXPECT_EQ(all[1].version, 2);
  EXPECT_EQ(all[1].description, "add album artist column");
  EXPECT_EQ(all[1].sql, "ALTER TABLE tracks ADD COLUMN album_artist TEXT NOT NULL DEFAULT 'Unknown Artist';\n");
  EXPECT_EQ(hex(all[1].checksum),
            "719362f4cdbcb6d07ef7d639a1d54016949ad8d636e08d90a10ed11812d3b694882d82c2ae93e4d733443badecb05732");
  EXPECT_EQ(all[2].version, 3);
  EXPECT_EQ(all[2].description, "add is compilation column");
  EXPECT_EQ(all[2].sql, "ALTER TABLE tracks ADD COLUMN is_compilation INTEGER NOT NULL DEFAULT 0;\n");
  EXPECT_EQ(hex(all[2].checksum),
            "db01e0b74806ac7f896e82a1d0cdecbec7537d00c89513a9dd6717e207032e861931376efc2dd792c85ca6c7ec4477ba");
}

TEST(MigrationsTest, NewFileGetsAllThreeAndTheConnectionSettings) {
  TempDir dir;
  auto db = DB::open(dir.db());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(exec_sql(dir.db(),
                     "SELECT version, description, success, length(checksum), execution_time >= 0 "
                     "FROM _sqlx_migrations ORDER BY version"),
            "1|create tables|1|48|1\n2|add album artist column|1|48|1\n3|add is compilation column|1|48|1\n");
  EXPECT_EQ(exec_sql(dir.db(), "SELECT count(*) FROM tracks; SELECT count(*) FROM playlists;"), "0\n0\n");
  // The file itself must report write-ahead logging, and auto_vacuum value 2 (incremental).
  EXPECT_EQ(exec_sql(dir.db(), "PRAGMA journal_mode; PRAGMA auto_vacuum;"), "wal\n2\n");
  // Passing a negative new value to `sqlite3_limit` only reads the connection's current limit,
  // without changing it.
  EXPECT_EQ(sqlite3_limit((*db)->connection().raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
  EXPECT_EQ(exec_sql(dir.db(),
                     "SELECT name, dflt_value FROM pragma_table_info('tracks') WHERE name IN "
                     "('album_artist', 'is_compilation')"),
            "album_artist|'Unknown Artist'\nis_compilation|0\n");
}

TEST(MigrationsTest, CurrentFileRunsNothingAgain) {
  TempDir dir;
  { ASSERT_TRUE(DB::open(dir.db())); }
  // Every row gets the same execution time. If reopening ran any migration again, that row would
  // be rewritten and the list would no longer read "7,7,7".
  exec_sql(dir.db(), "UPDATE _sqlx_migrations SET execution_time = 7");
  auto again = DB::open(dir.db());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(exec_sql(dir.db(), "SELECT group_concat(execution_time) FROM _sqlx_migrations"), "7,7,7\n");
}

// A file written by an earlier build that knew only the first migration.
void make_version_1_file(const std::filesystem::path& file, const std::string& checksum_hex) {
  // The file is built from migration 1's own text plus a hand-made `_sqlx_migrations` table with
  // one row carrying the given checksum. The track is inserted before the later columns exist, so
  // the defaults they receive can be checked.
  exec_sql(file, std::string(migrations()[0].sql) +
                     "CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                     "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
                     "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
                     "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
                     "VALUES (1, 'create tables', TRUE, X'" +
                     checksum_hex +
                     "', 1234);"
                     "INSERT INTO tracks (id, path, title, album, artists, genres, duration) "
                     "VALUES ('t1', '/a.mp3', 'T', 'A', '[]', '[]', 3);");
}

TEST(MigrationsTest, EarlierFileGetsTheMissingMigrationsAndDefaults) {
  TempDir dir;
  make_version_1_file(dir.db(), hex(migrations()[0].checksum));
  auto db = DB::open(dir.db());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(exec_sql(dir.db(), "SELECT group_concat(version) FROM _sqlx_migrations"), "1,2,3\n");
  auto track = (*db)->get_track("t1");
  // The outer check is the lookup's success; the inner one is that a track was found.
  ASSERT_TRUE(track && *track);
  EXPECT_EQ((*track)->album_artist, "Unknown Artist");
  EXPECT_FALSE((*track)->is_compilation);
}

TEST(MigrationsTest, RefusedFilesStayAsTheyWere) {
  struct Case {
    std::string name;
    std::string setup;  // SQL run on a file that recorded migration 1 only
    std::string expected;
  };
  // Each case starts from the version-1 file and breaks it in one way. The expected text is the
  // exact message `display()` must give.
  const std::vector<Case> cases = {
      {"changed checksum", "UPDATE _sqlx_migrations SET checksum = X'00'",
       "migration 1 was previously applied but has been modified"},
      {"unknown version",
       "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
       "VALUES (4, 'later', TRUE, X'00', 1)",
       "migration 4 was previously applied but is missing in the resolved migrations"},
      {"half applied",
       "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
       "VALUES (2, 'x', FALSE, X'00', -1)",
       "migration 2 is partially applied; fix and remove row from `_sqlx_migrations` table"},
      {"failing text", "ALTER TABLE tracks ADD COLUMN album_artist TEXT",
       "while executing migration 2: error returned from database: (code: 1) duplicate column name: "
       "album_artist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_version_1_file(dir.db(), hex(migrations()[0].checksum));
    exec_sql(dir.db(), c.setup);
    // Taken before opening, so the checks below can show that a refused open changed no migration
    // rows or success flags.
    const std::string before = exec_sql(dir.db(), "SELECT version, success FROM _sqlx_migrations ORDER BY 1");
    auto db = DB::open(dir.db());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), AppError::Kind::DatabaseMigration);
    EXPECT_EQ(db.error().display(), c.expected);
    EXPECT_EQ(exec_sql(dir.db(), "SELECT version, success FROM _sqlx_migrations ORDER BY 1"), before);
    // Migration 3 adds this column, so its absence shows that nothing ran past the refusal.
    EXPECT_EQ(exec_sql(dir.db(), "SELECT count(*) FROM pragma_table_info('tracks') WHERE name = 'is_compilation'"),
              "0\n");
  }
}

TEST(MigrationsTest, FileThatIsNoDatabaseFailsAsDatabase) {
  TempDir dir;
  // Plain text in place of a database file makes SQLite's check fail before any migration is
  // looked at. That is why the kind here is `Database` and not `DatabaseMigration`.
  std::ofstream(dir.db()) << "this is not a database, just some text that is long enough to have a header";
  auto db = DB::open(dir.db());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(db.error().display(), "error returned from database: (code: 26) file is not a database");
}

}  // namespace
}  // namespace orvale::database
