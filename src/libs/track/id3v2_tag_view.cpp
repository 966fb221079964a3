/*
 * Builds the pieces that Id3v2TagView shows, using the frames that bounds::id3v2_frames keeps. The
 * pieces are a copy of the tag header with its extended-header and footer flags cleared and its
 * size set to the kept frames' total, then the kept frames, then the bytes after the tag. When
 * there is no tag header, the whole range is passed through unchanged.
 */
#include "libs/track/id3v2_tag_view.h"

#include "libs/track/id3v2_frames.h"

namespace orvale::taglib_workaround {
namespace {

constexpr unsigned char EXTENDED_HEADER = 0x40, FOOTER = 0x10;

std::vector<bounds::PiecesStream::Piece> tag_pieces(TagLib::IOStream& inner, long offset, long length,
                                                    bounds::Pictures pictures) {
  using Piece = bounds::PiecesStream::Piece;
  bounds::TagBudget budget(pictures);
  auto frames = bounds::id3v2_frames(inner, offset, offset + length, budget);
  if (!frames) return {Piece::range(offset, length)};
  long size = 0;
  for (const Piece& frame : frames->frames) size += frame.length;
  TagLib::ByteVector header = frames->header;
  header[5] = char(static_cast<unsigned char>(header[5]) & ~(EXTENDED_HEADER | FOOTER));
  // The size is written syncsafe, seven bits per byte, into bytes 6 to 9 with the most significant
  // first; for example, 200 becomes 0, 0, 1, 0x48.
  for (int i = 0; i < 4; ++i) header[9 - i] = char((size >> (7 * i)) & 0x7F);
  std::vector<Piece> pieces = {Piece::bytes(header)};
  for (Piece& frame : frames->frames) pieces.push_back(std::move(frame));
  // tag_end can lie past the range when the tag is cut short, and min keeps the trailing range
  // from going negative.
  const long after = std::min(frames->tag_end, offset + length);
  pieces.push_back(Piece::range(after, offset + length - after));
  return pieces;
}

}  // namespace

Id3v2TagView::Id3v2TagView(TagLib::IOStream& inner, long offset, long length, bounds::Pictures pictures)
    : PiecesStream(inner, tag_pieces(inner, offset, length, pictures)) {}

}  // namespace orvale::taglib_workaround
