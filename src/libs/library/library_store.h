// Store operations of the scan, the playlist import and the export that DB does not offer: writes
// that tolerate a file met twice, and id lookups of any length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/database/db.h"
#include "libs/error/app_error.h"
#include "libs/track/track.h"

namespace orvale::library {

// Inserts the tracks in one transaction, in order. A track whose id or path is already stored (the
// same file reached twice: a folder listed twice, nested folders, a link alias) is left as stored
// instead of failing the scan. Any other failure rolls the whole transaction back.
Result<void> insert_new_tracks(database::DB& db, const std::vector<Track>& tracks);

// The stored tracks of `ids`, each once, in the order of each id's first occurrence; unknown ids left
// out. The ids travel as one JSON array, so no list is too long for SQLite's bound-value limit.
Result<std::vector<Track>> tracks_for_ids(database::DB& db, const std::vector<std::string>& ids);

}  // namespace orvale::library
