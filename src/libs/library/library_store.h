// A store operation of the scan and the playlist import that DB does not offer: writes that tolerate a
// file met twice.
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

}  // namespace orvale::library
