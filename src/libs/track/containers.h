// How far the readers walk a file's own structure: the chunks of a RIFF WAVE file, the boxes of an
// MP4 file. TagLib 1.13 builds every chunk and every box of a file, with several seeks and reads and
// an allocation each, so a file of nothing but empty ones (8 bytes each) costs it seconds and memory
// per megabyte, and boxes nested deep enough overflow a thread's stack. The readers walk them here
// first, within a count no real file reaches, and give TagLib only the chunks, or a movie box rebuilt
// from the boxes walked, that it reads the tag and the stream from (a bounds::PiecesStream of them),
// each within a size real files have: TagLib reads these units whole. The track reader and the cover
// reader both ask these.
#pragma once

#include <taglib/tiostream.h>

#include <optional>
#include <vector>

#include "libs/track/stream_bounds.h"

namespace orvale::containers {

using Pieces = std::vector<bounds::PiecesStream::Piece>;

// The chunks of a RIFF file, or the boxes of an MP4 file up to and within its movie box, that a
// reader walks at most; real files have a few tens. A file with more is refused as junk.
inline constexpr int MAX_UNITS = 1024;

// How deep the boxes TagLib reads in an MP4 file may lie, a top-level box being 1 deep; real files
// have them under ten deep.
inline constexpr int MAX_BOX_DEPTH = 16;

// The largest chunk TagLib reads whole for a WAVE stream's properties: a format chunk's extra bytes
// are counted in 16 bits after its 18; a fact chunk holds 4. A file with a larger one is junk.
inline constexpr long MAX_STREAM_CHUNK = 18 + 0xFFFF;

// The largest MP4 boxes TagLib reads whole for the stream: a track's handler and media header boxes
// (a few dozen bytes and a name) and its sample descriptions (a few hundred bytes). A file with a
// larger one is junk.
inline constexpr long MAX_HEADER_BOX = 4096;
inline constexpr long MAX_SAMPLE_DESCRIPTIONS = 1 << 16;

// The largest item of an MP4 item list other than a cover (a text, a number, a free-form item), and
// all of those together; an item past them is left out, as if the file had none.
inline constexpr long MAX_ITEM_BYTES = 1 << 20;
inline constexpr long MAX_ITEMS_BYTES = 4L << 20;

// What TagLib's RIFF WAVE reader reads of a file, found by a walk of its chunks that follows TagLib's
// own (its rules for chunk names, sizes past the end and padding bytes): the format and fact chunks it
// takes its figures from, the data chunks, and the first ID3 chunk, whose tag is the primary one.
struct RiffWave {
  // The file's header and its stream chunks in the order TagLib's WAV reader needs them: given these
  // alone, it finds the stream's properties as in the whole file.
  Pieces stream;
  long id3 = -1;  // where the first ID3 chunk's contents start; -1 when there is none
};

// None when the chunks go on past MAX_UNITS, or a format or fact chunk is larger than MAX_STREAM_CHUNK.
std::optional<RiffWave> riff_wave(TagLib::IOStream& stream);

// One MP4 box: where it starts, where its contents start and where it ends.
struct Mp4Box {
  long start = 0;
  long payload = 0;
  long end = 0;
  TagLib::ByteVector type;
};

// The box at `at`, which must end by `limit`; none when its header is cut short or its size does not
// fit (a size of 0 runs to `limit`, one of 1 is given in 64 bits after the type).
std::optional<Mp4Box> mp4_box_at(TagLib::IOStream& stream, long at, long limit);

// What TagLib's MP4 reader is given of a file: the first movie box ("moov") among its top-level boxes,
// which holds the item list and the tracks' headers, rebuilt from the boxes walked inside it as TagLib
// walks them (its containers, and the fields it steps over in "meta" and "stsd"), so that TagLib's
// own walk of it is exactly this one: each container's size is the sum of its boxes'; a box that runs
// past its container's end is cut there (TagLib would go on from where it ended, past every bound),
// and bytes too few for a box at a container's end are left out; a box TagLib only steps over is given
// as its header alone. Only the boxes TagLib reads whole keep their contents, each within its bound:
// a track's handler and media header boxes (MAX_HEADER_BOX), its sample descriptions
// (MAX_SAMPLE_DESCRIPTIONS), the items (MAX_ITEM_BYTES and MAX_ITEMS_BYTES, each picture of a cover
// bounds::MAX_COVER_BYTES), and the movie header and extends boxes (MAX_HEADER_BOX), which the track
// reader's length fallback reads. An item is rebuilt from its atoms as TagLib reads them, cut at the
// first one TagLib would misread (a data atom shorter than its 16 bytes of header, which TagLib takes
// for one running to the item's end). A large media data box before the movie box is stepped over in
// one seek; a movie box cut short ends with the file. None when no movie box starts within MAX_UNITS
// boxes or a box before it is broken or cut short (TagLib refuses such a file), when a box inside it is
// broken (a size smaller than its header), when the boxes and items' atoms walked pass MAX_UNITS in
// all or MAX_BOX_DEPTH in depth, and when a box TagLib reads for the stream is past its bound.
// The cover items are kept only for the cover reader (`covers` Kept); the track reader reads no picture.
std::optional<Pieces> mp4_movie(TagLib::IOStream& stream, bounds::Pictures covers);

}  // namespace orvale::containers
