/*
 * Turns the playlist files a scan found into stored playlists, each file at most once. Stored
 * import paths seed the seen set, keyed by path components and by resolved file, so a new file is
 * skipped when either key matches. The remaining files are read in order, their entries are mapped
 * to track ids, and each file is inserted as a playlist named after it. A file that cannot be
 * opened is counted and skipped, while any database error returns at once.
 */
#include "libs/library/playlist_import.h"

#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "libs/library/playlist_file.h"
#include "libs/log/log.h"
#include "libs/track/tags.h"
#include "libs/utils/text.h"

namespace orvale::library {
namespace {

constexpr std::string_view LOG_TARGET = "orvale::plugins::db";

// The file a path resolves to, so a link alias of a stored or already met playlist file is known.
std::optional<std::string> resolved(const std::string& path) {
  // realpath with a null buffer allocates its result, which the unique_ptr frees; a path that does
  // not resolve gives none, so only its component key is compared.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Path values already imported: compared by components, and by the file they resolve to.
class SeenPaths {
 public:
  bool contains(const std::string& path, const std::optional<std::string>& real) const {
    // Either key is enough: a link to a stored file matches by its resolved path even though its
    // text differs.
    return keys_.count(utils::path_key(path)) || (real && resolved_.count(*real));
  }
  void add(const std::string& path, const std::optional<std::string>& real) {
    keys_.insert(utils::path_key(path));
    if (real) resolved_.insert(*real);
  }

 private:
  std::unordered_set<std::string> keys_;
  std::unordered_set<std::string> resolved_;
};

}  // namespace

Result<PlaylistImportCounts> import_playlist_files(database::DB& db, std::span<const std::string> files) {
  auto stored = db.get_all_import_paths();
  if (!stored) return stored.take_error();
  SeenPaths seen;
  for (const auto& path : *stored) seen.add(path, resolved(path));

  std::vector<std::string> to_import;
  for (const auto& file : files) {
    auto real = resolved(file);
    // Adding each new file before the next one is checked makes a later path to the same file in
    // this list be skipped.
    if (seen.contains(file, real)) continue;
    seen.add(file, real);
    to_import.push_back(file);
  }
  log::info(LOG_TARGET, "Found " + std::to_string(to_import.size()) + " playlist(s) to import");

  PlaylistImportCounts counts;
  for (const auto& file : to_import) {
    auto entries = read_playlist_entries(file);
    if (!entries) {
      log::warn(LOG_TARGET, "Could not open playlist file " + debug_quote(utils::path_to_text(std::string_view(file))));
      ++counts.playlist_failures;
      continue;
    }
    std::vector<std::string> ids;
    ids.reserve(entries->size());
    TrackIdResolver resolver;
    for (const auto& entry : *entries)
      if (auto id = resolver.id_for(entry)) ids.push_back(std::move(*id));

    auto fetched = db.get_tracks_any_length(ids);
    if (!fetched) return fetched.take_error();
    // A mismatch is only logged; the playlist is still inserted with every id the resolver
    // produced.
    if (ids.size() != fetched->size())
      log::warn(LOG_TARGET, "Playlist track mismatch (" + std::to_string(entries->size()) + " from playlist, " +
                                std::to_string(fetched->size()) + " from library)");

    const std::string name = playlist_name_for(file);
    log::info(LOG_TARGET, "Creating playlist \"" + name + "\" (" + std::to_string(ids.size()) + " tracks)");
    auto inserted = db.insert_playlist(name, ids, utils::path_to_text(std::string_view(file)));
    if (!inserted) return inserted.take_error();
    ++counts.playlist_count;
  }
  return counts;
}

}  // namespace orvale::library
