// How far the readers walk a file's own structure: the chunks of a RIFF WAVE file, the boxes of an
// MP4 file. TagLib 1.13 builds every chunk and every box of a file, with several seeks and reads and
// an allocation each, so a file of nothing but empty ones (8 bytes each) costs it seconds and memory
// per megabyte, and boxes nested deep enough overflow a thread's stack. The readers walk them here
// first, within a count no real file reaches, and give TagLib only the chunks or the box that it reads
// the tag and the stream from (a bounds::PiecesStream of them). The track reader and the cover reader
// both ask these.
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

// What TagLib's RIFF WAVE reader reads of a file, found by a walk of its chunks that follows TagLib's
// own (its rules for chunk names, sizes past the end and padding bytes): the stream's format, fact and
// data chunks, and the first ID3 chunk, whose tag is the primary one.
struct RiffWave {
  // The file's header and its stream chunks in the order TagLib's WAV reader needs them: given these
  // alone, it finds the stream's properties as in the whole file.
  Pieces stream;
  long id3 = -1;  // where the first ID3 chunk's contents start; -1 when there is none
};

// None when the chunks go on past MAX_UNITS.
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

// What TagLib's MP4 reader reads of a file: the first movie box ("moov") among its top-level boxes,
// which holds the item list and the tracks' headers, then a box header of zeros and the rest of the
// file. TagLib takes that header for a box running to the end of the file, so its walk of the
// top-level boxes ends with the movie box while the file keeps its length (for a box inside whose size
// of 0 runs to the end). A large media data box before the movie box is stepped over in one seek; a
// movie box cut short ends with the file (TagLib reads what there is). None when no movie box starts
// within MAX_UNITS boxes or a box before it is broken or cut short (TagLib refuses such a file), and
// when the boxes TagLib would read inside it pass MAX_UNITS in all or MAX_BOX_DEPTH in depth.
std::optional<Pieces> mp4_movie(TagLib::IOStream& stream);

}  // namespace orvale::containers
