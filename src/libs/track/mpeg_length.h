// The length of an MPEG audio stream (.mp3), found without reading more of the file than it needs.
// TagLib 1.13 takes it from the first frame's frame count (a Xing, Info or VBRI header) without
// asking whether the bytes present hold that many frames, or, without one, from the first frame's bit
// rate and the last frame, searched for backwards from the end without a bound: wrong for a variable
// bit rate, frames at several sample rates, or a file cut short. So the length is found here: from
// the frame count where the stream's bytes agree with it; else from the stream's size where frames
// sampled across it show one constant bit rate (a few pages read, wherever the file is minutes long);
// else by counting the frames, each with its own duration, in large reads.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <memory>

#include "libs/track/stream_bounds.h"

namespace orvale::mpeg {

// A damaged stretch of a stream (bytes that are not frames) this long at most is stepped over to
// the frame after it when frames are counted; a longer one, or junk after the stream, ends the count.
inline constexpr long MAX_DAMAGED_STRETCH = 1 << 16;

// Bytes that are not frames between the ID3v2 tags and the first frame (zeros a tagger left, the
// bytes of an older, longer tag with its cover) are stepped over up to this many: a file holding no
// frame after its tag is judged from these, read in a few 64 KiB blocks.
inline constexpr long MAX_JUNK_BEFORE_FRAMES = 1 << 18;

// The first frame that starts within MAX_JUNK_BEFORE_FRAMES bytes of `from` and is followed by a frame
// of the same stream (or ends the file); -1 when none does.
long first_frame_after(bounds::RawFile& raw, long from);

// Where the audio of the stream whose first frame is at `first` ends: before an ID3v1 tag and an
// APEv2 tag (at the very end or before the ID3v1 tag). TagLib is given the file up to here: it needs
// no other tag.
long audio_end(bounds::RawFile& raw, long first);

// The length in whole seconds of the stream from its first frame at `first` to `end`: the first
// frame's frame count where the stream's bytes agree with it (a stream of that many bytes, with frames
// at its end and none after it); else, where runs of frames read at its start, its end and places
// between are all at the first frame's bit rate and sample rate and lie on one grid of frames that
// reaches the end, the frames that grid holds (a stream of fewer than about 720 frames, some 19 s at
// 44.1 kHz, is counted instead, as the samples would be much of it); else the frames counted in large
// reads, each adding its own duration, a damaged stretch of up to MAX_DAMAGED_STRETCH bytes stepped
// over.
std::uint64_t stream_seconds(bounds::RawFile& raw, TagLib::IOStream& stream, long first, long end);

// The same length in two steps: made before the file's tag is parsed, it reads the first frame and asks
// for the pages its samples need, which the system fetches meanwhile (on a disk or a share, each
// sample read one after another would wait for its own); `seconds` then measures.
class StreamLength {
 public:
  StreamLength(bounds::RawFile& raw, TagLib::IOStream& stream, long first, long end);
  ~StreamLength();
  StreamLength(const StreamLength&) = delete;
  StreamLength& operator=(const StreamLength&) = delete;
  std::uint64_t seconds();

 private:
  struct Measure;
  TagLib::IOStream& stream_;
  std::unique_ptr<Measure> measure_;
};

}  // namespace orvale::mpeg
