#include "libs/track/id3v2_tag_view.h"

#include <algorithm>

namespace orvale::taglib_workaround {
namespace {

constexpr long HEADER = 10;
constexpr unsigned char UNSYNCHRONISED = 0x80, EXTENDED_HEADER = 0x40, FOOTER = 0x10;

long syncsafe_at(const unsigned char* b) { return (long(b[0]) << 21) | (long(b[1]) << 14) | (long(b[2]) << 7) | b[3]; }

// The bytes of an ID3v2.3 extended header at the start of `body` (6 or 10 bytes after its size,
// whose four bytes it does not count), found as TagLib finds it: after the whole body is
// resynchronised, where that was applied (a 0xFF then 0x00 is one byte, 0xFF). 0 when its size is
// neither.
long v23_extended_header_bytes(const TagLib::ByteVector& body, bool unsynchronised) {
  const auto* raw = reinterpret_cast<const unsigned char*>(body.data());
  unsigned char kept[14];
  long size = 0, at = 0;
  for (long n = 0; n < 4 + size; ++n) {
    if (at >= long(body.size())) return 0;
    kept[n] = raw[at++];
    if (unsynchronised && kept[n] == 0xFF && at < long(body.size()) && raw[at] == 0) ++at;
    if (n == 3) {
      size = (long(kept[0]) << 24) | (long(kept[1]) << 16) | (long(kept[2]) << 8) | kept[3];
      if (size != 6 && size != 10) return 0;
    }
  }
  return at;
}

// The bytes of an ID3v2.4 extended header at the start of `body`: its syncsafe size, which counts
// itself. 0 when that is not a size such a header can have within the body.
long v24_extended_header_bytes(const TagLib::ByteVector& body, long body_size) {
  if (body.size() < 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(body.data());
  if ((b[0] | b[1] | b[2] | b[3]) & 0x80) return 0;
  const long size = syncsafe_at(b);
  return size >= 6 && size <= body_size ? size : 0;
}

// The view's pieces: the tag's header rewritten, its frames and what follows the tag from the file;
// the file's bytes alone when the tag is of another shape.
std::vector<bounds::PiecesStream::Piece> tag_pieces(TagLib::IOStream& inner, long offset, long length) {
  using Piece = bounds::PiecesStream::Piece;
  const std::vector<Piece> as_it_is = {Piece::range(offset, length)};
  inner.seek(offset);
  const TagLib::ByteVector header = inner.readBlock(HEADER);
  if (long(header.size()) < HEADER) return as_it_is;
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  const long complete = bounds::id3v2_tag_size(h);
  if (complete == 0 || complete > length) return as_it_is;
  const int version = h[3];
  const unsigned char flags = h[5];
  const long body_size = syncsafe_at(h + 6);
  const bool footer = version == 4 && (flags & FOOTER);
  long extended = 0;
  if ((flags & EXTENDED_HEADER) && (version == 3 || version == 4)) {
    // At most 14 bytes of a 2.3 header, each of which may be followed by a zero of unsynchronisation.
    const TagLib::ByteVector body = inner.readBlock(static_cast<unsigned long>(std::min(body_size, 28L)));
    extended = version == 3 ? v23_extended_header_bytes(body, flags & UNSYNCHRONISED)
                            : v24_extended_header_bytes(body, body_size);
  }
  if (!footer && extended == 0) return as_it_is;

  TagLib::ByteVector rewritten = header;
  rewritten[5] = char(flags & ~(footer ? FOOTER : 0) & ~(extended ? EXTENDED_HEADER : 0));
  const long frames = body_size - extended;
  for (int i = 0; i < 4; ++i) rewritten[9 - i] = char((frames >> (7 * i)) & 0x7F);
  const long after = offset + HEADER + body_size + (footer ? HEADER : 0);  // a footer is as long as a header
  return {Piece::bytes(rewritten), Piece::range(offset + HEADER + extended, frames),
          Piece::range(after, offset + length - after)};
}

}  // namespace

Id3v2TagView::Id3v2TagView(TagLib::IOStream& inner, long offset, long length)
    : PiecesStream(inner, tag_pieces(inner, offset, length)) {}

}  // namespace orvale::taglib_workaround
