// The library scan: walk the library folders, read the tags of the new files in parallel with
// progress events, store the tracks in one transaction, then import new .m3u files.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "libs/database/db.h"
#include "libs/error/app_error.h"
#include "libs/ipc/host.h"
#include "libs/ipc/json.h"
#include "libs/track/read_journal.h"
#include "libs/track/track.h"

namespace orvale::library {

struct ScanResult {
  std::uint64_t track_count = 0;     // tracks stored: rows inserted, or in a refresh rows updated
  std::uint64_t track_failures = 0;  // files read whose track could not be built
  std::uint64_t playlist_count = 0;
  std::uint64_t playlist_failures = 0;

  bool operator==(const ScanResult&) const = default;
};

// {"track_count":…,"track_failures":…,"playlist_count":…,"playlist_failures":…}
Json scan_result_to_json(const ScanResult& result);

inline constexpr std::uint64_t SCAN_PROGRESS_STEP = 200;
inline constexpr std::string_view SCAN_PROGRESS_EVENT = "LibraryScanProgress";

// Emits LibraryScanProgress {"current":…,"total":…} to every listener through `host`.
void emit_scan_progress(ipc::Host& host, std::uint64_t current, std::uint64_t total);

// What the workers of one scan share: the file counter (from 1), the total, the emitter (null when
// there is no main window, so no event is sent), the request to stop and the journal of the reads
// under way (null: the files are read with get_track_from_file alone).
struct ScanProgress {
  std::atomic<std::uint64_t> counter{1};
  std::uint64_t total = 0;
  ipc::Host* emitter = nullptr;
  std::stop_token stop;
  ReadJournal* journal = nullptr;
};

// One file's step on the data-parallel pool, as worker `worker` of the read: draws its number, reports
// progress on every multiple of SCAN_PROGRESS_STEP and on the last number, then reads the track (none
// when it cannot be built). Once a stop is requested, it does nothing and gives none.
std::optional<Track> scan_worker(const std::string& path, ScanProgress& progress, std::size_t worker = 0);

// The answer of a scan stopped before it finished.
AppError scan_stopped_error();

// The whole scan on the database handle the caller holds (the scan is one job of DBState). `host`
// finds the main window that emits progress; null sends no events. When `stop` is requested (the
// program is closing), the scan stops between files and writes nothing: it ends with
// scan_stopped_error, and the next scan does the work. `reads` names the folder of the journal of reads
// under way (the storage folder in the program): a file that took an earlier run down while it was
// read is then counted as failed, and not read, until it changes.
Result<ScanResult> run_library_scan(database::DB& db, ipc::Host* host, std::span<const std::string> import_paths,
                                    bool refresh, std::stop_token stop = {}, const TagReads& reads = {});

}  // namespace orvale::library
