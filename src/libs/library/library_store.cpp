/*
 * Writes each track through its own prepared statement inside an explicit BEGIN/COMMIT. The first
 * failure to prepare, bind, run or commit rolls back and returns that error.
 */
#include "libs/library/library_store.h"

namespace orvale::library {

Result<void> insert_new_tracks(database::DB& db, const std::vector<Track>& tracks) {
  auto& connection = db.connection();
  // Built once per process, and its 14 placeholders are bound by bind_track.
  static const std::string sql = "INSERT INTO tracks (" + track_column_list() +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING";
  if (auto begun = connection.execute("BEGIN"); !begun) return begun.take_error();
  auto fail = [&](AppError error) -> Result<void> {
    (void)connection.execute("ROLLBACK");
    return error;
  };
  for (const auto& track : tracks) {
    auto statement = connection.prepare(sql);
    if (!statement) return fail(statement.take_error());
    if (auto bound = bind_track(statement->raw(), track); !bound) return fail(bound.take_error());
    if (auto done = statement->run(); !done) return fail(done.take_error());
  }
  if (auto committed = connection.execute("COMMIT"); !committed) return fail(committed.take_error());
  return {};
}

}  // namespace orvale::library
