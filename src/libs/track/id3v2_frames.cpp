#include "libs/track/id3v2_frames.h"

#include <algorithm>
#include <cstring>

namespace orvale::bounds {
namespace {

constexpr long HEADER = 10;
constexpr unsigned char UNSYNCHRONISED = 0x80, EXTENDED_HEADER = 0x40, FOOTER = 0x10;
constexpr unsigned long BLOCK = 64 << 10;

long syncsafe_at(const unsigned char* b) { return (long(b[0]) << 21) | (long(b[1]) << 14) | (long(b[2]) << 7) | b[3]; }

// A tag's body from its stored bytes, read and stepped over in its resynchronised form when it is
// unsynchronised as a whole (a 0xFF then 0x00 is one byte, 0xFF): a frame of any size is stepped over
// without being read, or, unsynchronised, read in blocks without being held.
class BodyReader {
 public:
  BodyReader(TagLib::IOStream& stream, long from, long end, bool unsynchronised)
      : stream_(stream), position_(from), end_(end), unsynchronised_(unsynchronised) {}

  // Where the next byte comes from in the stream.
  long position() const { return position_; }

  // Up to `count` bytes (fewer at the body's end).
  TagLib::ByteVector read(long count) {
    TagLib::ByteVector out;
    while (count > 0 && fill()) {
      const char c = block_[static_cast<unsigned int>(position_ - block_at_)];
      out.append(c);
      ++position_;
      --count;
      if (c == '\xFF') drop_zero();
    }
    return out;
  }

  // Steps over `count` bytes; false when the body ends first.
  bool skip(long count) {
    if (!unsynchronised_) {
      if (count > end_ - position_) return false;
      position_ += count;
      return true;
    }
    while (count > 0) {
      if (!fill()) return false;
      const char* at = block_.data() + (position_ - block_at_);
      const long available = std::min(count, block_at_ + long(block_.size()) - position_);
      const void* ff = std::memchr(at, 0xFF, static_cast<std::size_t>(available));
      const long step = ff ? static_cast<const char*>(ff) - at + 1 : available;
      position_ += step;
      count -= step;
      if (ff) drop_zero();
    }
    return true;
  }

 private:
  // Whether a byte is there at the position, read into the block when it is not yet.
  bool fill() {
    if (position_ >= end_) return false;
    if (position_ >= block_at_ && position_ < block_at_ + long(block_.size())) return true;
    stream_.seek(position_);
    block_ = stream_.readBlock(static_cast<unsigned long>(std::min<long>(long(BLOCK), end_ - position_)));
    block_at_ = position_;
    return !block_.isEmpty();
  }

  void drop_zero() {
    if (unsynchronised_ && fill() && block_[static_cast<unsigned int>(position_ - block_at_)] == 0) ++position_;
  }

  TagLib::IOStream& stream_;
  long position_;
  long end_;
  bool unsynchronised_;
  TagLib::ByteVector block_;
  long block_at_ = 0;
};

// The bytes of an extended header at the body's start, read from `body` (which the caller rewinds): a
// 2.3 one's size does not count its own four bytes and is 6 or 10, a 2.4 one's is syncsafe and counts
// them. 0 when the body does not begin with one of these (the flag alone, as some taggers set it).
long extended_header_bytes(BodyReader& body, int version, long body_size) {
  const TagLib::ByteVector size = body.read(4);
  if (size.size() != 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(size.data());
  if (version == 3) {
    const long n = long(size.toUInt(true));
    return n == 6 || n == 10 ? 4 + n : 0;
  }
  if ((b[0] | b[1] | b[2] | b[3]) & 0x80) return 0;
  const long n = syncsafe_at(b);
  return n >= 6 && n <= body_size ? n : 0;
}

bool is_frame_id(const TagLib::ByteVector& id) {
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::optional<Id3v2Frames> id3v2_frames(TagLib::IOStream& stream, long offset, long end, TagBudget& budget) {
  stream.seek(offset);
  Id3v2Frames out;
  out.header = stream.readBlock(HEADER);
  if (long(out.header.size()) < HEADER) return std::nullopt;
  const auto* h = reinterpret_cast<const unsigned char*>(out.header.data());
  const long complete = id3v2_tag_size(h);
  if (complete == 0) return std::nullopt;
  out.tag_end = offset + complete;
  const int version = h[3];
  const unsigned char flags = h[5];
  const long body_size = syncsafe_at(h + 6);
  const long body_from = offset + HEADER;
  const long body_end = std::min(body_from + body_size, end);
  const bool whole_unsync = (flags & UNSYNCHRONISED) && version <= 3;

  long frames_from = body_from;
  if ((flags & EXTENDED_HEADER) && (version == 3 || version == 4)) {
    BodyReader probe(stream, body_from, body_end, whole_unsync);
    if (const long bytes = extended_header_bytes(probe, version, body_size)) {
      BodyReader body(stream, body_from, body_end, whole_unsync);
      body.skip(bytes);
      frames_from = body.position();
    }
  }

  const long frame_header = version < 3 ? 6 : 10;
  BodyReader body(stream, frames_from, body_end, whole_unsync);
  for (int count = 0; count < containers::MAX_UNITS; ++count) {
    const long start = body.position();
    const TagLib::ByteVector header = body.read(frame_header);
    // Padding, or too little left for a frame with contents: the frames end.
    if (long(header.size()) < frame_header || header[0] == 0) break;
    const TagLib::ByteVector id = header.mid(0, version < 3 ? 3 : 4);
    if (!is_frame_id(id)) break;
    long size = 0;
    bool compressed = false;
    if (version < 3) {
      size = long(header.toUInt(3U, 3U, true));
    } else {
      const auto* s = reinterpret_cast<const unsigned char*>(header.data() + 4);
      // TagLib reads an ID3v2.4 size that is not syncsafe as a plain number, as some taggers write it.
      size = version == 4 && !((s[0] | s[1] | s[2] | s[3]) & 0x80) ? syncsafe_at(s) : long(header.toUInt(4U, true));
      const auto format = static_cast<unsigned char>(header[9]);
      compressed = version == 3 ? (format & 0x80) : (format & 0x08);
    }
    if (size <= 0 || !body.skip(size)) break;
    const long cost = compressed ? size * MAX_INFLATION : size;
    const bool picture = id == "APIC" || id == "PIC";
    if (picture ? budget.keep_picture(cost) : budget.keep_text(cost))
      out.frames.push_back(bounds::PiecesStream::Piece::range(start, body.position() - start));
  }
  return out;
}

}  // namespace orvale::bounds
