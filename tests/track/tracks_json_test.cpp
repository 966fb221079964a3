// TrackJsonWriter writes the library's JSON text straight from the rows; it must give exactly the text
// (and the errors) of reading the rows into Track records and writing those, whatever the rows hold.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "libs/track/track.h"
#include "libs/track/track_row.h"

namespace orvale {
namespace {

struct Written {
  bool ok = false;
  std::string text;  // the JSON text, or the error's display text
};

class TracksJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // no types, no constraints: rows as another program may have left them
    exec(
        "CREATE TABLE tracks (id, path, title, album, album_artist, artists, genres, year, duration, track_no, "
        "track_of, disk_no, disk_of, is_compilation)");
  }
  void TearDown() override { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message << "\n" << sql;
  }

  // A row of SQL expressions, in column order.
  void insert(const std::vector<std::string>& values) {
    std::string sql = "INSERT INTO tracks VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + values[i];
    exec(sql + ")");
  }

  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    return st;
  }

  // The former way: Track records, then their JSON text.
  Written through_records(const std::string& sql) {
    sqlite3_stmt* st = prepare(sql);
    auto tracks = tracks_from_statement(st);
    sqlite3_finalize(st);
    if (!tracks) return {false, tracks.error().display()};
    return {true, tracks_to_json_text(*tracks)};
  }

  Written direct(const std::string& sql, std::string out = {}) {
    sqlite3_stmt* st = prepare(sql);
    Written result{true, {}};
    {
      TrackJsonWriter writer(st, out);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (auto r = writer.row(); !r) {
          result = {false, r.error().display()};
          break;
        }
      }
      if (result.ok) writer.close();
    }
    sqlite3_finalize(st);
    if (result.ok) result.text = std::move(out);
    return result;
  }

  // Both ways succeed and give the same text.
  void expect_same(const std::string& sql = "SELECT * FROM tracks") {
    const Written expected = through_records(sql);
    ASSERT_TRUE(expected.ok) << expected.text;
    const Written written = direct(sql);
    EXPECT_TRUE(written.ok) << written.text;
    EXPECT_EQ(written.text, expected.text);
  }

  sqlite3* db_ = nullptr;
};

// A good row with some of its columns replaced (column name → SQL expression).
std::vector<std::string> row_with(const std::vector<std::pair<std::string, std::string>>& changes, int n = 0) {
  static const std::vector<std::string> names = {"id",       "path",    "title",   "album",         "album_artist",
                                                 "artists",  "genres",  "year",    "duration",      "track_no",
                                                 "track_of", "disk_no", "disk_of", "is_compilation"};
  std::vector<std::string> values = {"'id" + std::to_string(n) + "'",
                                     "'/m/" + std::to_string(n) + ".mp3'",
                                     "'T'",
                                     "'A'",
                                     "'AA'",
                                     "'[\"x\",\"y\"]'",
                                     "'[]'",
                                     "NULL",
                                     "215",
                                     "NULL",
                                     "NULL",
                                     "NULL",
                                     "NULL",
                                     "0"};
  for (const auto& [name, value] : changes)
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) values[i] = value;
  return values;
}

TEST_F(TracksJsonTest, AwkwardRowsGiveTheSameTextAsTheRecords) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {},
      // quotes, backslashes, every kind of control character, DEL, a slash
      {{"title",
        "'a\"b\\c/' || char(1) || char(8) || char(9) || char(10) || char(12) || char(13) || char(31) || "
        "char(127)"},
       {"album", "'\"\"\"\"\"\"\"\"\\\\\\\\\\\\\\\\'"}},
      // NUL bytes inside a text
      {{"album_artist", "CAST(x'41004200' AS TEXT)"}, {"path", "CAST(x'00' AS TEXT)"}},
      // text outside ASCII, and specials right at and around every place of an 8-byte word
      {{"title", "'Élodie — 東京 🎵 Zoë'"},
       {"album", "'1234567\"12345678\\1234567' || char(10) || 'x'"},
       {"album_artist",
        "'abcdefgé' || 'abcdefg' || char(0x1F600) || 'abcdefghijklmnopqrstuvwxyz0123456789' || char(7)"}},
      // bytes that are not UTF-8, stored by another program: a stray byte, a lone continuation byte, an
      // overlong form, a surrogate, above U+10FFFF, a sequence cut off by the end, 8 good bytes then a bad one
      {{"title", "CAST(x'41FF42' AS TEXT)"},
       {"album", "CAST(x'80C0AFEDA080F4908080' AS TEXT)"},
       {"album_artist", "CAST(x'4142434445464748E282' AS TEXT)"},
       {"path", "CAST(x'2F6D2F6162636465666768C3A9FE2E6D7033' AS TEXT)"}},
      // empty texts and lists
      {{"title", "''"}, {"album", "''"}, {"album_artist", "''"}, {"artists", "'[]'"}, {"genres", "'[\"\"]'"}},
      // the largest numbers each field takes, zeros, flags other than 0 and 1
      {{"year", "65535"},
       {"duration", "4294967295"},
       {"track_no", "4294967295"},
       {"track_of", "0"},
       {"disk_no", "4294967295"},
       {"disk_of", "1"},
       {"is_compilation", "2"}},
      {{"year", "0"}, {"duration", "0"}, {"is_compilation", "-1"}},
      // lists already in the written form, escapes included
      {{"artists", "'[\"a\\\"b\",\"\\\\\",\"\\u0001\\u001f\\u0000\",\"\\b\\t\\n\\f\\r\",\"é東🎵\",\"/\"]'"},
       {"genres", "'[\"Rock\",\"Pop\"]'"}},
      // lists in other forms, which the records write differently: blanks, \/, an escaped letter or
      // accent, upper-case hex, an escape with a short form, a surrogate pair, a byte order mark
      {{"artists", "' [ \"a\" , \"b\" ] '"}, {"genres", "'[\"\\/\",\"\\u0041\",\"\\u00e9\",\"\\u001F\",\"\\u0009\"]'"}},
      {{"artists", "'[\"\\ud834\\udd1e\"]'"}, {"genres", "CAST(x'EFBBBF5B22526F636B225D' AS TEXT)"}},
      {{"artists", "'[\"a\"]  '"}, {"genres", "'[\"\\u000a\",\"\\u0008\",\"\\u0022\",\"\\u0020\"]'"}},
  };
  int n = 0;
  for (const auto& changes : rows) insert(row_with(changes, n++));
  expect_same();
  // columns found by name, whatever their order, with other columns about
  expect_same(
      "SELECT 'extra' AS x, is_compilation, disk_of, disk_no, track_of, track_no, duration, year, genres, "
      "artists, album_artist, album, title, path, id, 5 AS id FROM tracks");

  const Written written = direct("SELECT * FROM tracks");
  ASSERT_TRUE(written.ok);
  EXPECT_TRUE(Json::accept(written.text)) << "the text is JSON";
}

TEST_F(TracksJsonTest, EmptyTableAndTextAppendedToWhatIsThere) {
  expect_same();
  EXPECT_EQ(direct("SELECT * FROM tracks").text, "[]");
  insert(row_with({}));
  insert(row_with({}, 1));
  // the writer appends, and grows past whatever room the text had
  std::string start = "prefix:";
  const Written written = direct("SELECT * FROM tracks", start);
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.text, "prefix:" + through_records("SELECT * FROM tracks").text);
}

TEST_F(TracksJsonTest, RandomRowsGiveTheSameTextAsTheRecords) {
  // Texts drawn from pieces that each path treats differently, at random lengths and places.
  const std::vector<std::string> pieces = {"a",
                                           "Zz",
                                           "0123456",
                                           " ",
                                           "\"",
                                           "\\",
                                           "/",
                                           "\x01",
                                           "\n",
                                           "\x1f",
                                           "\x7f",
                                           std::string(1, '\0'),
                                           "\xc3\xa9",
                                           "\xe6\x9d\xb1",
                                           "\xf0\x9f\x8e\xb5",
                                           "\xff",
                                           "\x80",
                                           "\xc3",
                                           "\xed\xa0\x80",
                                           "abcdefghijklmnop"};
  const std::vector<std::string> list_pieces = {"a",       "é",       "\\\"", "\\\\",    "\\n",
                                                "\\u0001", "\\u001f", "\\/",  "\\u0041", "\\u00E9",
                                                "\\u0022", "\\u0008", " ",    "abcdefgh"};
  std::mt19937 random(20261215);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto hex_of = [](const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return "CAST(x'" + hex + "' AS TEXT)";
  };
  const auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  for (int row = 0; row < 400; ++row) {
    const auto text = [&] {
      std::string t;
      for (std::size_t k = pick(12); k > 0; --k) t += pieces[pick(pieces.size())];
      return hex_of(t);
    };
    const auto list = [&] {
      std::string t = "[";
      for (std::size_t k = pick(4); k > 0; --k) {
        if (t.size() > 1) t += ",";
        t += "\"";
        for (std::size_t j = pick(5); j > 0; --j) t += list_pieces[pick(list_pieces.size())];
        t += "\"";
      }
      return quoted(t + "]");
    };
    insert({"'id" + std::to_string(row) + "'", text(), text(), text(), text(), list(), list(),
            pick(3) ? std::to_string(pick(65536)) : "NULL", std::to_string(random()),
            pick(3) ? std::to_string(random()) : "NULL", "NULL", "1", "NULL", std::to_string(pick(3))});
  }
  expect_same();
}

TEST_F(TracksJsonTest, ABadRowFailsWithTheRecordsError) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"title", "5"},
      {"id", "x'00'"},
      {"path", "NULL"},
      {"album", "1.5"},
      {"artists", "'not json'"},
      {"genres", "'[1]'"},
      {"artists", "'[\"a\",]'"},
      {"artists", "'[\"\\uD834\"]'"},
      {"artists", "CAST(x'5B2201225D' AS TEXT)"},   // a raw control character in a list
      {"genres", "CAST(x'5B22C0AF225D' AS TEXT)"},  // not UTF-8 in a list
      {"genres", "'[\"a\"'"},
      {"artists", "3"},
      {"year", "70000"},
      {"year", "-1"},
      {"year", "'1999'"},
      {"duration", "4294967296"},
      {"duration", "NULL"},
      {"track_no", "-2"},
      {"disk_of", "2.0"},
      {"is_compilation", "'true'"},
      {"is_compilation", "NULL"},
      // two faults in one row (the year made bad too): the first in field order is named
      {"is_compilation", "'x'"},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    exec("DELETE FROM tracks");
    insert(row_with({}, 0));
    auto changes = std::vector<std::pair<std::string, std::string>>{bad[i]};
    if (i + 1 == bad.size()) changes.push_back({"year", "-5"});
    insert(row_with(changes, 1));
    insert(row_with({}, 2));
    const Written expected = through_records("SELECT * FROM tracks");
    ASSERT_FALSE(expected.ok) << bad[i].first << " = " << bad[i].second;
    const Written written = direct("SELECT * FROM tracks");
    EXPECT_FALSE(written.ok) << bad[i].first << " = " << bad[i].second;
    EXPECT_EQ(written.text, expected.text) << bad[i].first << " = " << bad[i].second;
  }
  // a column missing from the statement
  insert(row_with({}, 3));
  const Written missing = direct(
      "SELECT id, path, title, album, album_artist, artists, genres, year, duration, "
      "track_no, track_of, disk_of, is_compilation FROM tracks");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "no column found for name: disk_no");
}

}  // namespace
}  // namespace orvale
