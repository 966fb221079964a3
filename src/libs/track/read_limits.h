// What one read of a file may hold in memory. The readers hand TagLib only units of a size real files
// have, so a crafted file cannot make a scan hold gigabytes at once (the scan reads several files in
// parallel, and the machine may have no swap).
#pragma once

#include <cstdint>

namespace orvale::bounds {

// The largest embedded picture a reader keeps. A cover past it counts as no embedded cover: the
// cover lookup then uses the folder's image, as for a file without one.
inline constexpr std::int64_t MAX_COVER_BYTES = 32L << 20;

}  // namespace orvale::bounds
