#include "libs/library/library_store.h"

#include <unordered_map>

namespace orvale::library {

Result<void> insert_new_tracks(database::DB& db, const std::vector<Track>& tracks) {
  auto& connection = db.connection();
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

Result<std::vector<Track>> tracks_for_ids(database::DB& db, const std::vector<std::string>& ids) {
  std::vector<Track> out;
  if (ids.empty()) return out;
  auto statement =
      db.connection().prepare("SELECT * FROM tracks WHERE id IN (SELECT value FROM json_each(?))");
  if (!statement) return statement.take_error();
  statement->bind(1, database::string_list_to_json(ids));
  std::unordered_map<std::string, Track> found;
  while (true) {
    auto row = statement->step();
    if (!row) return row.take_error();
    if (!*row) break;
    auto track = track_from_row(statement->raw());
    if (!track) return track.take_error();
    std::string id = track->id;
    found.emplace(std::move(id), std::move(*track));
  }
  for (const auto& id : ids) {
    auto it = found.find(id);
    if (it == found.end()) continue;
    out.push_back(std::move(it->second));
    found.erase(it);
  }
  return out;
}

}  // namespace orvale::library
