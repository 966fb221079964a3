// How far the readers walk an ID3v2 tag's frames. TagLib 1.13 reads a tag's whole body at once,
// padding included (up to 256 MiB), and builds every frame it holds, pictures of any size too, so one
// read of a tag of large padding or pictures holds their size in memory, twice. The frames are walked
// here first, without being read, and TagLib is given the tag rebuilt from those a read keeps
// (taglib_workaround::Id3v2TagView).
#pragma once

#include <taglib/tiostream.h>

#include <optional>

#include "libs/track/containers.h"
#include "libs/track/stream_bounds.h"

namespace orvale::bounds {

// zlib's largest ratio of inflated to deflated bytes: a compressed frame is kept only when it cannot
// inflate past the bound of its kind.
inline constexpr long MAX_INFLATION = 1032;

// The frames of an ID3v2 tag that a read keeps.
struct Id3v2Frames {
  TagLib::ByteVector header;  // the tag's 10 header bytes as stored
  containers::Pieces frames;  // the kept frames as ranges of the stream, in tag order, as stored
  long tag_end = 0;           // where the tag ends in the stream (after its footer, if any)
};

// The frames of the tag at `offset` (whose bytes the stream holds up to `end`) in tag order, walked as
// TagLib walks them: from after the extended header to the first padding byte or the first frame that
// is not one (a name not of capitals and digits, a size of 0, or a frame running past the body), at
// most containers::MAX_UNITS frames. A frame is kept when `budget` keeps it: pictures (APIC, PIC) as
// pictures, every other frame as text, a compressed one counted as MAX_INFLATION times its size. The
// frames of an ID3v2.3 or older tag unsynchronised as a whole are walked in their resynchronised form
// and kept as stored (with the zero that follows a last 0xFF), so that the kept frames together
// resynchronise to the same frames. A tag cut short by `end` is walked as far as it goes. None when no
// tag header is at `offset`.
std::optional<Id3v2Frames> id3v2_frames(TagLib::IOStream& stream, long offset, long end, TagBudget& budget);

}  // namespace orvale::bounds
