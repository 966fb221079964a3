/*
 * Tests the conversion between Track records and SQLite rows. bind_track fills the parameters of
 * an insert statement, track_from_row decodes the row a statement has just stepped to, and
 * tracks_from_statement steps a whole statement into a list. Each test gets a fresh in-memory
 * database from the fixture. read_values builds a SELECT whose columns are literal SQL values, so
 * every storage class can be fed to the reader. The checks cover round trips, how loosely stored
 * values are read, and failures that are reported as database errors naming the column.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "libs/track/track.h"
#include "libs/track/track_row.h"

namespace orvale {
namespace {

class TrackRowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  }

  // Runs a one-row query and reads its row.
  Result<Track> read_one(const std::string& sql) {
    // The checks here use EXPECT rather than ASSERT because gtest's fatal assertions only work in
    // functions returning void; a failure still lets the caller's own check report the reader's
    // result.
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    auto track = track_from_row(st);
    sqlite3_finalize(st);
    return track;
  }

  // A query whose columns hold exactly the given SQL values, so every storage class can be tried.
  Result<Track> read_values(const std::map<std::string, std::string>& overrides, const std::string& drop = {}) {
    // The defaults form a readable row: artists decode to {"x","y"}, genres to an empty list,
    // duration to 215, and the nullable numbers to no value.
    std::map<std::string, std::string> values = {
        {"id", "'i'"},        {"path", "'/p.mp3'"},     {"title", "'T'"},
        {"album", "'A'"},     {"album_artist", "'AA'"}, {"artists", "'[\"x\",\"y\"]'"},
        {"genres", "'[]'"},   {"year", "NULL"},         {"duration", "215"},
        {"track_no", "NULL"}, {"track_of", "NULL"},     {"disk_no", "NULL"},
        {"disk_of", "NULL"},  {"is_compilation", "0"}};
    // An override replaces the default under the same key; a key not in the defaults adds one more
    // column.
    for (const auto& [k, v] : overrides) values[k] = v;
    // The leading extra column means no wanted column sits at index 0. With no overrides the map's
    // sorted keys, reversed, give "SELECT 'ignored' AS extra, NULL AS year, NULL AS track_of, NULL
    // AS track_no, 'T' AS title, ...".
    std::string sql = "SELECT 'ignored' AS extra";
    // Reverse order: the reader must find columns by name, not position.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
      if (it->first != drop) sql += ", " + it->second + " AS " + it->first;
    return read_one(sql);
  }

  sqlite3* db_ = nullptr;
};

TEST_F(TrackRowTest, BindThenReadRoundTrips) {
  // rowid_extra comes first, so SELECT * puts every Track column one place later than
  // track_column_list orders it.
  exec(
      "CREATE TABLE tracks (rowid_extra INTEGER PRIMARY KEY, id TEXT, path TEXT, title TEXT, album TEXT, "
      "album_artist TEXT, artists TEXT, genres TEXT, year INTEGER, duration INTEGER, track_no INTEGER, "
      "track_of INTEGER, disk_no INTEGER, disk_of INTEGER, is_compilation INTEGER)");
  Track t;
  // These are edge values: quotes and a backslash in the path, a newline in the title, and a quote
  // inside an artist that must survive list encoding. The year is 65535, the u16 maximum, and the
  // duration is 4294967295, the u32 maximum. disk_no is 0 and must come back as 0 rather than no
  // value.
  t.id = "6ba7b812-9dad-31d1-80b4-00c04fd430c8";
  t.path = "/m/\"q\"\\b.mp3";
  t.title = "T\n";
  t.artists = {"a", "b\"c"};
  t.year = 65535;
  t.duration = 4294967295u;
  t.disk_no = 0;
  t.is_compilation = true;

  sqlite3_stmt* st = nullptr;
  // The 14 placeholders must match the 14 names that track_column_list returns, one for each
  // parameter bind_track binds.
  const std::string insert = "INSERT INTO tracks (" + track_column_list() + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  ASSERT_EQ(sqlite3_prepare_v2(db_, insert.c_str(), -1, &st, nullptr), SQLITE_OK);
  ASSERT_TRUE(bind_track(st, t).ok());
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);

  auto read = read_one("SELECT * FROM tracks");
  ASSERT_TRUE(read.ok()) << read.error().display();
  // Comparing whole records checks every field, including the optional ones left unset.
  EXPECT_EQ(*read, t);
}

TEST_F(TrackRowTest, ManyRowsFailAsAWholeOnTheFirstBadRow) {
  // The columns have no declared types, so each value keeps the storage class it was inserted
  // with.
  exec(
      "CREATE TABLE tracks (id, path, title, album, album_artist, artists, genres, year, duration, track_no, "
      "track_of, disk_no, disk_of, is_compilation)");
  exec("INSERT INTO tracks VALUES ('a','/a','','','','[]','[]',NULL,1,NULL,NULL,NULL,NULL,0)");
  exec("INSERT INTO tracks VALUES ('b','/b','','','','[]','[]',2001,2,NULL,NULL,NULL,NULL,1)");
  const auto read_all = [&] {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT * FROM tracks ORDER BY id", -1, &st, nullptr), SQLITE_OK);
    // ORDER BY id puts the bad row 'c' after two good ones. The result is then a single error, not
    // the two tracks read before it.
    auto tracks = tracks_from_statement(st);
    sqlite3_finalize(st);
    return tracks;
  };
  auto good = read_all();
  ASSERT_TRUE(good.ok()) << good.error().display();
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1].id, "b");
  EXPECT_EQ((*good)[1].year, 2001);

  exec("INSERT INTO tracks VALUES ('c','/c','','','','oops','[]',NULL,3,NULL,NULL,NULL,NULL,0)");
  auto bad = read_all();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(),
            "error occurred while decoding column \"artists\": expected a JSON array of strings");
}

TEST_F(TrackRowTest, BindFailureIsADatabaseError) {
  sqlite3_stmt* st = nullptr;
  // The statement has only two parameters, so binding a Track's third field gets SQLITE_RANGE,
  // whose code is 25.
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT ?, ?", -1, &st, nullptr), SQLITE_OK);
  auto bound = bind_track(st, Track{});
  sqlite3_finalize(st);
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().kind(), AppError::Kind::Database);
  // rfind with position 0 is a prefix test; the text after the code comes from SQLite.
  EXPECT_EQ(bound.error().display().rfind("error returned from database: (code: 25) ", 0), 0u)
      << bound.error().display();
}

TEST_F(TrackRowTest, ValuesAsRead) {
  // is_compilation 2 reads as true, as does -1 below. track_of 0 stays 0 rather than no value, and
  // disk_of holds the u32 maximum.
  auto t = read_values({{"is_compilation", "2"}, {"year", "NULL"}, {"track_of", "0"}, {"disk_of", "4294967295"}});
  ASSERT_TRUE(t.ok()) << t.error().display();
  EXPECT_TRUE(t->is_compilation);
  EXPECT_EQ(t->year, std::nullopt);
  EXPECT_EQ(t->track_of, 0u);
  EXPECT_EQ(t->disk_of, 4294967295u);
  EXPECT_EQ(t->artists, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(t->genres.empty());
  EXPECT_EQ(t->duration, 215u);

  auto escaped = read_values({{"artists", "' [ \"a\\\"b\" , \"\\u00e9\\ud834\\udd1e\" ] '"},
                              {"genres", "CAST(x'EFBBBF5B22526F636B225D' AS TEXT)"}});  // after a byte order mark
  ASSERT_TRUE(escaped.ok()) << escaped.error().display();
  EXPECT_EQ(escaped->artists, (std::vector<std::string>{"a\"b", "\u00e9\xF0\x9D\x84\x9E"}));
  EXPECT_EQ(escaped->genres, std::vector<std::string>{"Rock"});

  auto negative_compilation = read_values({{"is_compilation", "-1"}});
  ASSERT_TRUE(negative_compilation.ok());
  EXPECT_TRUE(negative_compilation->is_compilation);
}

TEST_F(TrackRowTest, BadColumnsFailNamingTheColumn) {
  struct Case {
    std::string column, value, error;
  };
  const std::string prefix = "error occurred while decoding column ";
  // Nullable columns report "INTEGER or NULL" and required ones "INTEGER". A REAL is refused even
  // when it is integral, as with 2.0. year allows 0..65535 and the others allow 0..4294967295. A
  // trailing comma, a lone surrogate, a raw control character and invalid UTF-8 each fail as not
  // being a JSON array.
  const std::vector<Case> cases = {
      {"title", "5", prefix + "\"title\": mismatched types; expected TEXT, found INTEGER"},
      {"id", "x'00'", prefix + "\"id\": mismatched types; expected TEXT, found BLOB"},
      {"path", "NULL", prefix + "\"path\": mismatched types; expected TEXT, found NULL"},
      {"artists", "'not json'", prefix + "\"artists\": expected a JSON array of strings"},
      {"genres", "'[1]'", prefix + "\"genres\": expected a JSON array of strings"},
      {"genres", "'{}'", prefix + "\"genres\": expected a JSON array of strings"},
      {"artists", "'[\"a\",]'", prefix + "\"artists\": expected a JSON array of strings"},
      {"artists", "'[\"\\uD834\"]'", prefix + "\"artists\": expected a JSON array of strings"},
      {"artists", "CAST(x'5B2201225D' AS TEXT)", prefix + "\"artists\": expected a JSON array of strings"},
      {"genres", "CAST(x'5B22C0AF225D' AS TEXT)", prefix + "\"genres\": expected a JSON array of strings"},
      {"artists", "3", prefix + "\"artists\": mismatched types; expected TEXT, found INTEGER"},
      {"year", "70000", prefix + "\"year\": integer 70000 out of range for u16"},
      {"year", "-1", prefix + "\"year\": integer -1 out of range for u16"},
      {"year", "'1999'", prefix + "\"year\": mismatched types; expected INTEGER or NULL, found TEXT"},
      {"duration", "4294967296", prefix + "\"duration\": integer 4294967296 out of range for u32"},
      {"duration", "1.5", prefix + "\"duration\": mismatched types; expected INTEGER, found REAL"},
      {"duration", "NULL", prefix + "\"duration\": mismatched types; expected INTEGER, found NULL"},
      {"track_no", "-2", prefix + "\"track_no\": integer -2 out of range for u32"},
      {"disk_of", "2.0", prefix + "\"disk_of\": mismatched types; expected INTEGER or NULL, found REAL"},
      {"is_compilation", "'true'", prefix + "\"is_compilation\": mismatched types; expected INTEGER, found TEXT"},
  };
  for (const auto& c : cases) {
    auto t = read_values({{c.column, c.value}});
    // ASSERT stops at the first case that reads successfully, so error() is never called on a good
    // result.
    ASSERT_FALSE(t.ok()) << c.column << " = " << c.value;
    EXPECT_EQ(t.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(t.error().display(), c.error);
  }
  // A missing column gets its own message, without the decoding-column prefix.
  auto missing = read_values({}, "disk_no");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "no column found for name: disk_no");
}

}  // namespace
}  // namespace orvale
