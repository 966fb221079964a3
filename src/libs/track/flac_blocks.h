// How far the readers walk a FLAC file's metadata blocks. TagLib 1.13 reads every block whole, builds
// most of them, and searches for the stream marker from the file's first byte after its first ID3v2
// tag, so a file of a million empty padding blocks, a stack of large ID3v2 tags before the marker or
// 64 large pictures holds a read for seconds and gigabytes. The blocks are walked here first, counted
// within containers::MAX_UNITS, and TagLib is given a stream rebuilt from the ones it needs.
#pragma once

#include <taglib/tiostream.h>

#include <optional>

#include "libs/track/containers.h"
#include "libs/track/stream_bounds.h"

namespace orvale::flac {

// The size of a STREAMINFO block, the only one a FLAC stream must have, and always its first.
inline constexpr long STREAMINFO_BYTES = 34;

// What TagLib's FLAC reader is given of a file: "fLaC", the STREAMINFO block, the first VORBIS_COMMENT
// block rebuilt with the fields the read keeps (bounds::kept_vorbis_comment), the PICTURE blocks that
// `pictures` keeps, the last of these marked as the last block, then the audio frames to the file's
// end. The other blocks (padding, seek table, application, cue sheet, the reserved types) are left
// out: neither reader uses them. The marker is looked for as bounds::marker_within_junk looks, after
// any stacked ID3v2 tags. None when it is not found, when the blocks go on past MAX_UNITS or past the
// file's end, or when they have a shape TagLib refuses (the first not a 34-byte STREAMINFO, an empty
// block other than padding or a seek table).
std::optional<containers::Pieces> flac_stream(TagLib::IOStream& stream, bounds::Pictures pictures);

}  // namespace orvale::flac
