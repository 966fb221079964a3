// Shared helpers of the database tests: a temporary folder, tracks to store, raw SQL on a file.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "libs/track/track.h"

namespace orvale::testing {

// A folder made under the system temp folder on construction and removed, with everything in it,
// on destruction. Its name joins the process id and a random number, so tests running at once in
// separate processes, or several instances in one process, each get a folder of their own.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("orvale-db-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload makes a failed removal silent rather than an exception thrown out of
    // a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path db() const { return path_ / "orvale.db"; }

 private:
  std::filesystem::path path_;
};

// Path and title derive from id: id "a" gives path "/music/a.mp3" and title "Title a". Album,
// artist, year and duration default for tests that don't care about them.
inline Track make_track(std::string id, std::string album = "Album", std::string album_artist = "Artist",
                        std::optional<std::uint16_t> year = std::nullopt, std::uint32_t duration = 100) {
  Track t;
  t.id = id;
  t.path = "/music/" + id + ".mp3";
  t.title = "Title " + id;
  t.album = std::move(album);
  t.album_artist = std::move(album_artist);
  t.artists = {"Someone"};
  t.genres = {};
  t.year = year;
  t.duration = duration;
  return t;
}

// Runs SQL on a database file with a connection of its own (outside the store).
inline std::string exec_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string out;
  char* err = nullptr;
  // Each result row is appended as its column values joined by '|' and ended by a newline, with
  // SQL NULL written as the text NULL. A statement that returns no rows leaves the string empty.
  sqlite3_exec(
      db, sql.c_str(),
      [](void* p, int n, char** values, char**) {
        auto* s = static_cast<std::string*>(p);
        for (int i = 0; i < n; ++i) {
          if (i) *s += '|';
          *s += values[i] ? values[i] : "NULL";
        }
        *s += '\n';
        return 0;
      },
      &out, &err);
  // The error text is appended after any rows already collected, so the caller checks rows and
  // failure in one string.
  if (err) {
    out += std::string("ERROR: ") + err;
    sqlite3_free(err);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace orvale::testing
