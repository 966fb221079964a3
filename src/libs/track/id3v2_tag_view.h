// The ID3v2 tag TagLib is handed: rebuilt from the frames a read keeps (bounds::id3v2_frames), without
// padding, and in a shape TagLib 1.13 reads right.
//
// The shape is a workaround for two faults of TagLib 1.13's ID3v2 reader (id3v2tag.cpp,
// ID3v2::Tag::parse), both on valid tags that other readers read whole:
// - An ID3v2.3 extended header's size does not count its own four bytes (6 or 10; in 2.4 it does).
//   TagLib steps over it as if it did, lands four bytes short of the first frame, and loses every
//   frame: the track is stored under its file name and "Unknown Artist".
// - It takes the size of an ID3v2.4 footer, and again that of an extended header, off the end of the
//   frame data, where neither is. A short last frame (a TRCK of "7") is lost when the tag has a
//   footer, or an extended header and no padding.
// So the rebuilt tag has neither: the extended header and the footer left out, their flags cleared
// and the tag's size made to match. The frames are the file's own bytes (unsynchronised or not, as
// they were), so is everything after the tag, and nothing is copied but the tag's header (and the
// header of a frame whose size bounds::id3v2_frames made syncsafe).
// Once the TagLib in use reads these tags (the test Id3v2.TagShapesTagLibMisreads fails when it does),
// the extended header and the footer can be handed as they are; the frames must still be the kept ones.
#pragma once

#include <taglib/tiostream.h>

#include "libs/track/stream_bounds.h"

namespace orvale::taglib_workaround {

class Id3v2TagView : public bounds::PiecesStream {
 public:
  // The bytes [offset, offset + length) of `inner`, where an ID3v2 tag starts at `offset`, seen as a
  // whole stream with that tag rebuilt from the frames a read that keeps `pictures` keeps, then what
  // follows the tag. Bytes without a tag header at `offset` are seen as they are.
  Id3v2TagView(TagLib::IOStream& inner, long offset, long length, bounds::Pictures pictures);
};

}  // namespace orvale::taglib_workaround
