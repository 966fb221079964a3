#include "libs/track/stream_bounds.h"

#include <taglib/id3v2header.h>
#include <taglib/mpegheader.h>

#include <algorithm>

#include "libs/track/adts.h"
#include "libs/track/mpeg_length.h"

namespace orvale::bounds {
namespace {

// Whether a frame of `type` starts at byte `i` of `bytes`, which were read from offset `at - i`: an
// MPEG frame header that TagLib accepts, or an ADTS header, each followed by a matching one.
bool frame_at(RawFile& raw, AudioFileType type, const TagLib::ByteVector& bytes, unsigned int i, long at) {
  if (!is_mpeg_frame_sync(bytes, i)) return false;  // both begin with the same sync bits
  return type == AudioFileType::Adts ? adts::frame_starts_at(raw, at) : TagLib::MPEG::Header(&raw, at, true).isValid();
}

// The offset of the first frame starting within MAX_JUNK bytes of `from`, or -1.
long first_frame_near(RawFile& raw, AudioFileType type, long from) {
  raw.seek(from);
  const TagLib::ByteVector region = raw.readBlock(MAX_JUNK + 2);
  for (unsigned int i = 0; i + 1 < region.size() && i <= MAX_JUNK; ++i)
    if (frame_at(raw, type, region, i, from + long(i))) return from + long(i);
  return -1;
}

}  // namespace

TagLib::ByteVector BoundedStream::readBlock(unsigned long length) {
  const long at = tell();
  if (at < 0 || at >= length_) return {};
  return inner_.readBlock(std::min(length, static_cast<unsigned long>(length_ - at)));
}

void BoundedStream::seek(long offset, Position p) {
  if (p == Beginning)
    inner_.seek(offset_ + offset, Beginning);
  else if (p == End)
    inner_.seek(offset_ + length_ + offset, Beginning);
  else
    inner_.seek(offset, p);
}

PiecesStream::PiecesStream(TagLib::IOStream& inner, std::vector<Piece> pieces)
    : ReadOnlyView(inner), pieces_(std::move(pieces)) {
  for (const Piece& piece : pieces_) length_ += piece.length;
}

TagLib::ByteVector PiecesStream::readBlock(unsigned long length) {
  TagLib::ByteVector out;
  if (position_ < 0) return out;
  long start = 0;
  for (const Piece& piece : pieces_) {
    const long end = start + piece.length;
    if (length > 0 && position_ < end) {
      const long count = std::min(static_cast<long>(length), end - position_);
      TagLib::ByteVector part;
      if (piece.inner_from < 0) {
        part = piece.held.mid(static_cast<unsigned int>(position_ - start), static_cast<unsigned int>(count));
      } else {
        // Reads that follow one another need no seek (one costs a system call even within a buffer).
        const long at = piece.inner_from + (position_ - start);
        if (inner_.tell() != at) inner_.seek(at);
        part = inner_.readBlock(static_cast<unsigned long>(count));
      }
      if (out.isEmpty())
        out = part;
      else
        out.append(part);
      position_ += part.size();
      length -= part.size();
      if (long(part.size()) < count) break;
    }
    start = end;
  }
  return out;
}

void PiecesStream::seek(long offset, Position p) {
  if (p == Beginning)
    position_ = offset;
  else if (p == End)
    position_ = length_ + offset;
  else
    position_ += offset;
}

long id3v2_tag_size(const unsigned char* h) {
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;  // the size is a syncsafe integer
  const long size = (long(h[6]) << 21) | (long(h[7]) << 14) | (long(h[8]) << 7) | long(h[9]);
  const bool footer = (h[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

bool is_mpeg_frame_sync(const TagLib::ByteVector& bytes, unsigned int at) {
  const auto b1 = static_cast<unsigned char>(bytes[at]);
  const auto b2 = static_cast<unsigned char>(bytes[at + 1]);
  return b1 == 0xFF && b2 != 0xFF && (b2 & 0xE0) == 0xE0;
}

long end_of_id3v2_tags(RawFile& raw, long at) {
  for (int n = 0; n < MAX_STACKED_ID3V2_TAGS; ++n) {
    raw.seek(at);
    const TagLib::ByteVector header = raw.readBlock(10);
    if (header.size() < 10) break;
    const long size = id3v2_tag_size(reinterpret_cast<const unsigned char*>(header.data()));
    if (size == 0) break;
    at += size;
  }
  return at;
}

TaggedStreamStart tagged_stream_start(RawFile& raw, AudioFileType type) {
  raw.seek(0);
  const TagLib::ByteVector head = raw.readBlock(MAX_JUNK + 10);
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  TaggedStreamStart start;
  for (unsigned int i = 0; i + 1 < head.size() && i <= MAX_JUNK; ++i) {
    if (frame_at(raw, type, head, i, long(i))) {
      start.frame = long(i);
      return start;
    }
    if (head.size() - i < 10) continue;
    const long size = id3v2_tag_size(bytes + i);
    if (size == 0) continue;  // "ID3" that is not a tag header: junk like any other
    start.tag = long(i);
    start.tag_size = size;
    const long tags_end = end_of_id3v2_tags(raw, long(i));
    start.frame =
        type == AudioFileType::Mpeg ? mpeg::first_frame_after(raw, tags_end) : first_frame_near(raw, type, tags_end);
    return start;
  }
  return start;
}

long marker_within_junk(RawFile& raw, const TagLib::ByteVector& marker) {
  raw.seek(0);
  const TagLib::ByteVector head = raw.readBlock(MAX_JUNK + marker.size());
  const TagLib::ByteVector id3 = TagLib::ID3v2::Header::fileIdentifier();
  for (unsigned int i = 0; i < head.size() && i <= MAX_JUNK; ++i) {
    if (head.containsAt(marker, i)) return long(i);
    if (!head.containsAt(id3, i)) continue;
    const long tags_end = end_of_id3v2_tags(raw, long(i));
    if (tags_end == long(i)) continue;  // "ID3" that is not a tag header: junk like any other
    raw.seek(tags_end);
    const TagLib::ByteVector after = raw.readBlock(MAX_JUNK + marker.size());
    const int found = after.find(marker);
    return found < 0 ? -1 : tags_end + found;
  }
  return -1;
}

}  // namespace orvale::bounds
