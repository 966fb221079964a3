#include "libs/library/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "libs/ipc/runtime.h"
#include "libs/library/playlist_import.h"
#include "libs/log/log.h"
#include "libs/track/tags.h"
#include "libs/utils/elapsed.h"
#include "libs/utils/extensions.h"
#include "libs/utils/file_identity.h"
#include "libs/utils/text.h"
#include "libs/utils/walk.h"

namespace orvale::library {
namespace {

constexpr std::string_view LOG_TARGET = "orvale::plugins::db";

std::string count(std::uint64_t n) { return std::to_string(n); }

// A path already in the form path_key gives ("/a/b"): no doubled or trailing separator, no "."
// component. Most stored and walked paths are, and skip the rebuild.
bool is_key_form(std::string_view path) {
  if (path.empty() || path == "/") return false;
  if (path.back() == '/' || path == "." || path.starts_with("./") || path.ends_with("/.")) return false;
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos;
}

std::string comparison_key(std::string path) { return is_key_form(path) ? std::move(path) : utils::path_key(path); }

std::optional<std::string> resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The kept names of one file. The first is resolved only once a second name of the file turns up;
// every name is resolved once at most, so many hard links to one file cost no more than as many files.
struct KeptNames {
  explicit KeptNames(std::size_t first_index) : first(first_index) {}
  std::size_t first;            // index of the first name in the kept list
  bool first_resolved = false;  // its canonical path is in `canonical` (or counted as unresolved)
  std::unordered_set<std::string> canonical;
  bool unresolved = false;  // a kept name whose canonical path could not be made
  void add(const std::optional<std::string>& real) {
    if (real)
      canonical.insert(*real);
    else
      unresolved = true;
  }
  bool has(const std::optional<std::string>& real) const { return real ? canonical.count(*real) > 0 : unresolved; }
};

// Keeps the first path of each file met more than once: through a folder listed twice, a folder
// inside another listed one, or a link. Two paths are one file when they resolve to the same
// canonical path, which is also what gives a track its id; so hard links, two files with two ids,
// both stay. One stat per path finds the candidates; only paths of one inode are resolved.
void drop_repeated_files(std::vector<std::string>& files) {
  std::unordered_map<utils::FileIdentity, KeptNames, utils::FileIdentityHash> kept_by_file;
  std::unordered_set<std::string> unreachable;  // paths without a file, compared as path values
  std::vector<std::string> kept;
  kept.reserve(files.size());
  for (auto& path : files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (unreachable.insert(comparison_key(path)).second) kept.push_back(std::move(path));
      continue;
    }
    auto [entry, first] = kept_by_file.try_emplace(utils::identity_of(st), kept.size());
    if (!first) {
      auto& names = entry->second;
      if (!names.first_resolved) {
        names.add(resolved(kept[names.first]));
        names.first_resolved = true;
      }
      const auto real = resolved(path);
      if (names.has(real)) continue;
      names.add(real);
    }
    kept.push_back(std::move(path));
  }
  files = std::move(kept);
}

// The canonical paths of walked files, each folder resolved once: a file that is not itself a link
// is its folder's canonical path joined with its name, which is what realpath gives after a lookup
// of every component of the path.
class CanonicalPaths {
 public:
  std::optional<std::string> of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return resolved(path);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    struct stat st;
    if (name.empty() || name == "." || name == ".." || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
      return resolved(path);
    std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      auto real = resolved(folder);
      it = folders_.emplace(std::move(folder), std::move(real)).first;
    }
    if (!it->second) return std::nullopt;
    std::string out = *it->second;
    if (out.back() != '/') out += '/';
    out.append(name);
    return out;
  }

 private:
  std::unordered_map<std::string, std::optional<std::string>> folders_;
};

// The stored tracks as the rescan looks them up: by path value and by id, each row marked once met.
class StoredTracks {
 public:
  explicit StoredTracks(std::vector<database::DB::StoredTrack> rows) : met_(rows.size(), false) {
    by_key_.reserve(rows.size());
    by_id_.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
      by_key_.emplace(comparison_key(std::move(rows[row].path)), row);
      by_id_.emplace(std::move(rows[row].id), row);
    }
  }

  // Distinct path values stored: the library's size as the skipping line gives it.
  std::size_t path_count() const { return by_key_.size(); }
  // Stored tracks the walk met, each once however many paths led to it.
  std::uint64_t met() const { return met_count_; }

  // Whether `file` is stored under its own path, in any spelling of it.
  bool meet_path(const std::string& file) { return meet(by_key_, comparison_key(file)); }

  // Whether `file` is stored under another path: a link to a stored file, a folder reached through
  // a link, a library folder given in another form. The file's id is that of its canonical path,
  // as the read would make it.
  bool meet_identity(const std::string& file) {
    if (by_id_.empty()) return false;
    const auto canonical = canonical_.of(file);
    return canonical && meet(by_id_, track_id_for_canonical_text(utils::path_to_text(std::string_view(*canonical))));
  }

 private:
  bool meet(const std::unordered_map<std::string, std::size_t>& index, const std::string& key) {
    const auto it = index.find(key);
    if (it == index.end()) return false;
    if (!met_[it->second]) ++met_count_;
    met_[it->second] = true;
    return true;
  }

  std::unordered_map<std::string, std::size_t> by_key_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::vector<bool> met_;
  std::uint64_t met_count_ = 0;
  CanonicalPaths canonical_;
};

}  // namespace

Json scan_result_to_json(const ScanResult& result) {
  Json json = Json::object();
  json["track_count"] = result.track_count;
  json["track_failures"] = result.track_failures;
  json["playlist_count"] = result.playlist_count;
  json["playlist_failures"] = result.playlist_failures;
  return json;
}

void emit_scan_progress(ipc::Host& host, std::uint64_t current, std::uint64_t total) {
  Json payload = Json::object();
  payload["current"] = current;
  payload["total"] = total;
  host.emit(SCAN_PROGRESS_EVENT, payload);
}

AppError scan_stopped_error() { return AppError::host("the scan was stopped before it finished"); }

std::optional<Track> scan_worker(const std::string& path, ScanProgress& progress, std::size_t worker) {
  if (progress.stop.stop_requested()) return std::nullopt;
  const std::uint64_t n = progress.counter.fetch_add(1);
  if (n % SCAN_PROGRESS_STEP == 0 || n == progress.total) {
    log::info(LOG_TARGET, "Processing tracks " + count(n) + "/" + count(progress.total));
    if (progress.emitter) emit_scan_progress(*progress.emitter, n, progress.total);
  }
  auto track = progress.journal ? progress.journal->read(worker, path) : get_track_from_file(path);
  if (!track) return std::nullopt;
  return std::move(*track);
}

Result<ScanResult> run_library_scan(database::DB& db, ipc::Host* host, std::span<const std::string> import_paths,
                                    bool refresh, std::stop_token stop, const TagReads& reads) {
  ipc::Host* emitter = host && host->has_window("main") ? host : nullptr;

  log::info(LOG_TARGET, "Importing paths to library:");
  for (const auto& folder : import_paths)
    log::info(LOG_TARGET, "  - " + debug_quote(utils::path_to_text(std::string_view(folder))));

  // One walk finds both the audio files and the playlist files of the last stage.
  static constexpr auto WALK_EXTENSIONS = [] {
    std::array<std::string_view, utils::SUPPORTED_EXTENSIONS.size() + utils::PLAYLIST_EXTENSIONS.size()> all{};
    std::size_t i = 0;
    for (auto e : utils::SUPPORTED_EXTENSIONS) all[i++] = e;
    for (auto e : utils::PLAYLIST_EXTENSIONS) all[i++] = e;
    return all;
  }();
  std::vector<std::string> files = utils::scan_dirs(import_paths, WALK_EXTENSIONS);
  std::vector<std::string> playlist_files;
  std::erase_if(files, [&](std::string& path) {
    if (!utils::has_supported_extension(path, utils::PLAYLIST_EXTENSIONS)) return false;
    playlist_files.push_back(std::move(path));
    return true;
  });
  const std::uint64_t found = files.size();
  if (stop.stop_requested()) return scan_stopped_error();

  std::uint64_t already_imported = 0;  // stored files the walk met, each counted once
  if (!refresh) {
    auto rows = db.get_all_track_ids_and_paths();
    if (!rows) return rows.take_error();
    StoredTracks stored(std::move(*rows));
    log::info(LOG_TARGET, "Skipping " + count(stored.path_count()) + " files that are already in the library");
    // By path text first, with no file-system lookup: a rescan of an unchanged library ends here. Only
    // the files left are resolved, so a file already stored under another path is not read again.
    std::erase_if(files, [&](const std::string& file) { return stored.meet_path(file); });
    std::erase_if(files, [&](const std::string& file) { return stored.meet_identity(file); });
    already_imported = stored.met();
  }
  // After the skipping, so a rescan of a stored library costs no file-system lookup per file.
  drop_repeated_files(files);
  const std::uint64_t met_again = found - already_imported - files.size();

  const std::uint64_t total = files.size();
  log::info(LOG_TARGET, "Found " + count(total) + " files to import");
  log::info(LOG_TARGET, count(already_imported) + " tracks already imported (they will be skipped)");
  if (met_again > 0)
    log::info(LOG_TARGET, count(met_again) + " files met again under another path (each file is read once)");

  ScanProgress progress;
  progress.total = total;
  progress.emitter = emitter;
  progress.stop = stop;
  if (emitter) emit_scan_progress(*emitter, 0, total);
  log::info(LOG_TARGET, "Importing ID3 tags from " + count(total) + " files");
  utils::Timing reading{"Scanned all id3 tags"};

  // Made for every scan, also one with nothing to read: it takes over what an earlier run left.
  ReadJournal journal(reads, runtime::parallel_task_count(files.size()));
  progress.journal = &journal;
  std::vector<std::optional<Track>> read(files.size());
  runtime::parallel_for_workers(
      files.size(), [&](std::size_t worker, std::size_t i) { read[i] = scan_worker(files[i], progress, worker); });
  std::vector<Track> tracks;
  tracks.reserve(read.size());
  for (auto& track : read)
    if (track) tracks.push_back(std::move(*track));
  read.clear();
  // Stopped while reading: the tracks read so far are not written, so nothing half-done is committed.
  if (stop.stop_requested()) return scan_stopped_error();

  ScanResult result;
  result.track_failures = total - tracks.size();
  log::info(LOG_TARGET, count(tracks.size()) + " tracks successfully scanned");
  log::info(LOG_TARGET, count(result.track_failures) + " tracks failed to be scanned");
  utils::log_elapsed(reading);

  utils::Timing inserting{"Inserted tracks"};
  auto written = refresh ? db.update_tracks(tracks) : db.insert_new_tracks(tracks);
  if (!written) return written.take_error();
  utils::log_elapsed(inserting);
  // The tracks stored, not the tracks read: a file whose id is already stored under another path (a
  // link to a stored file) adds no row, and a refresh changes only the rows it finds.
  result.track_count = *written;

  if (stop.stop_requested()) return scan_stopped_error();
  auto playlists = import_playlist_files(db, playlist_files);
  if (!playlists) return playlists.take_error();
  result.playlist_count = playlists->playlist_count;
  result.playlist_failures = playlists->playlist_failures;
  return result;
}

}  // namespace orvale::library
