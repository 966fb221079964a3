// A Vorbis comment structure (FLAC's VORBIS_COMMENT block, an Ogg stream's comment packet) as TagLib is
// handed it: rebuilt from the fields a read keeps. TagLib copies every field and decodes every picture
// field's Base64, of any size; the fields are walked here without holding them, and only those within
// the read's bounds (bounds::TagBudget) are copied into the structure TagLib parses.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <optional>

#include "libs/track/stream_bounds.h"

namespace orvale::bounds {

// The fields a comment keeps at most; real ones have a few tens.
inline constexpr unsigned int MAX_COMMENT_FIELDS = 1024;

// The comment that starts at `from` in `stream` and runs at most to its end: the vendor text (empty
// when past the text bound), then the kept fields in their order, picture fields (METADATA_BLOCK_PICTURE,
// COVERART) only when `budget` keeps them. A field cut short by the end, and every field after it, is
// left out, as TagLib leaves them. `framing_bit` ends the structure with the byte 1, as a Vorbis comment
// packet ends. None when the stream ends before the field count.
std::optional<TagLib::ByteVector> kept_vorbis_comment(TagLib::IOStream& stream, long from, TagBudget& budget,
                                                      bool framing_bit);

}  // namespace orvale::bounds
