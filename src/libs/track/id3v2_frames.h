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

// The most bytes one read of a tag's bytes asks for.
inline constexpr long ID3V2_BLOCK = 64 << 10;

// The frames of an ID3v2 tag that a read keeps.
struct Id3v2Frames {
  TagLib::ByteVector header;  // the tag's 10 header bytes as stored
  containers::Pieces frames;  // the kept frames in tag order, as stored (but for sizes made syncsafe)
  long tag_end = 0;           // where the tag ends in the stream (after its footer, if any)
};

// The frames of the tag at `offset` (whose bytes the stream holds up to `end`) in tag order, walked as
// TagLib walks them: from after the extended header to the first padding byte or the first frame that
// is not one (a name not of capitals and digits, a size of 0, or a frame running past the body), at
// most containers::MAX_UNITS frames, with TagLib's readings of iTunes' frames (ID3v2.2 ids in ID3v2.3
// tags, plain sizes in ID3v2.4 ones). A frame is kept when `budget` keeps it: pictures (APIC, PIC) as
// pictures, every other frame as text, each counted as its size, and a compressed one as its size and
// what TagLib inflates it to, found by inflating it (without holding it) no further than the bound of
// its kind or what the budget has left beside its own bytes, nor past twice the text bound for the
// work of all of the tag's compressed frames (the bytes inflated or inflated from, whichever are more);
// one whose zlib stream does not end within it is left out (TagLib would inflate on into the frames
// after it), and so, without being inflated, is one whose compressed bytes are longer than any encoder
// writes of that much. The frames are read in blocks of at most ID3V2_BLOCK bytes, and a frame's data
// no further than the frame's end. An ID3v2.4 frame whose size TagLib reads as a plain number only
// because of the frame after it is kept with that size made syncsafe, so that TagLib reads it so
// whatever follows it among the kept frames.
// The frames of an ID3v2.3 or older tag unsynchronised as a whole are walked in their resynchronised
// form and kept as stored (with the zero that follows a last 0xFF), so that the kept frames together
// resynchronise to the same frames. A tag cut short by `end` is walked as far as it goes. None when no
// tag header is at `offset`.
std::optional<Id3v2Frames> id3v2_frames(TagLib::IOStream& stream, long offset, long end, TagBudget& budget);

}  // namespace orvale::bounds
