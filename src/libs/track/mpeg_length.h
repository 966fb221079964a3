// The length of an MPEG audio stream (.mp3), found without reading more of the file than it needs.
// TagLib 1.13 takes it from the first frame's frame count (a Xing, Info or VBRI header) or, without
// one, from the last frame, searched for backwards from the end without a bound: minutes behind a
// large run of junk. So TagLib is given the file only up to the audio's end, and asked only where its
// search is short; elsewhere the frames are counted here.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>

#include "libs/track/stream_bounds.h"

namespace orvale::mpeg {

// A damaged stretch of a stream (bytes that are not frames) this long at most is stepped over to
// the frame after it when frames are counted; a longer one, or junk after the stream, ends the count.
inline constexpr long MAX_DAMAGED_STRETCH = 1 << 16;

struct LengthSource {
  // Where the audio ends: before an ID3v1 tag and an APEv2 tag (at the very end or before the ID3v1
  // tag). TagLib is given the file up to here: it needs no other tag, and looks for the last frame
  // from here.
  long audio_end = 0;
  // TagLib's own length is read in a few blocks: the first frame gives a frame count, or a frame
  // starts near the audio's end.
  bool from_taglib = false;
};

// How to find the length of the stream whose first frame is at `first`, from a few kilobytes of the
// file's start and end.
LengthSource length_source(bounds::RawFile& raw, long first);

// The stream's length in whole seconds, its frames counted from `first` to `end` in large reads, a
// damaged stretch of up to MAX_DAMAGED_STRETCH bytes stepped over.
std::uint64_t counted_seconds(TagLib::IOStream& stream, long first, long end);

}  // namespace orvale::mpeg
