#include "libs/track/id3v2_frames.h"

#include <taglib/id3v2synchdata.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace orvale::bounds {
namespace {

constexpr long HEADER = 10;
constexpr unsigned char UNSYNCHRONISED = 0x80, EXTENDED_HEADER = 0x40, FOOTER = 0x10;
constexpr long BLOCK = ID3V2_BLOCK;

long syncsafe_at(const unsigned char* b) { return (long(b[0]) << 21) | (long(b[1]) << 14) | (long(b[2]) << 7) | b[3]; }

// A tag's body from its stored bytes, read and stepped over in its resynchronised form when it is
// unsynchronised as a whole (a 0xFF then 0x00 is one byte, 0xFF): a frame of any size is stepped over
// without being read, or, unsynchronised, read in blocks without being held. Bytes are taken a run at a
// time: as far as the block, or, unsynchronised, through the next 0xFF.
class BodyReader {
 public:
  BodyReader(TagLib::IOStream& stream, long from, long end, bool unsynchronised)
      : stream_(stream), position_(from), end_(end), unsynchronised_(unsynchronised) {}

  // Where the next byte comes from in the stream.
  long position() const { return position_; }

  // A reader of the same stream's bytes from `from` to `end` (a frame's, within this body), with the
  // block this one holds: what it holds is not read again, and no read goes past `end`.
  BodyReader part(long from, long end, bool unsynchronised) const {
    BodyReader out(stream_, from, std::min(end, end_), unsynchronised);
    out.block_ = block_;
    out.block_at_ = block_at_;
    return out;
  }

  // Up to `count` bytes (fewer at the end).
  TagLib::ByteVector read(long count) {
    TagLib::ByteVector out;
    out.resize(static_cast<unsigned int>(std::max(0L, std::min(count, end_ - position_))));
    long got = 0;
    for (long n = run(long(out.size())); n > 0; n = run(long(out.size()) - got)) {
      std::memcpy(out.data() + got, here(), static_cast<std::size_t>(n));
      got += n;
      step(n);
    }
    out.resize(static_cast<unsigned int>(got));
    return out;
  }

  // Steps over `count` bytes; false when the end comes first.
  bool skip(long count) {
    if (!unsynchronised_) {
      if (count > end_ - position_) return false;
      position_ += count;
      return true;
    }
    while (count > 0) {
      const long n = run(count);
      if (n == 0) return false;
      count -= n;
      step(n);
    }
    return true;
  }

 private:
  // Whether a byte is there at the position, read into the block when it is not yet.
  bool fill() {
    if (position_ >= end_) return false;
    if (position_ >= block_at_ && position_ < block_at_ + long(block_.size())) return true;
    stream_.seek(position_);
    block_ = stream_.readBlock(static_cast<unsigned long>(std::min(BLOCK, end_ - position_)));
    block_at_ = position_;
    return !block_.isEmpty();
  }

  // The byte at the position, in the block (read only: the block may be another reader's too).
  const char* here() const { return std::as_const(block_).data() + (position_ - block_at_); }

  // How many of the next `count` bytes are taken at once: those in the block before the end, and when
  // unsynchronised, no further than the first 0xFF. 0 at the end.
  long run(long count) {
    if (count <= 0 || !fill()) return 0;
    const long n = std::min({count, block_at_ + long(block_.size()) - position_, end_ - position_});
    if (!unsynchronised_) return n;
    const void* ff = std::memchr(here(), 0xFF, static_cast<std::size_t>(n));
    return ff ? static_cast<const char*>(ff) - here() + 1 : n;
  }

  // Past a run, and past the zero that follows a 0xFF in the unsynchronised form.
  void step(long n) {
    const bool ff = unsynchronised_ && here()[n - 1] == '\xFF';
    position_ += n;
    if (ff && fill() && *here() == 0) ++position_;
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

// A frame's id as TagLib takes it from its header: iTunes writes ID3v2.2 ids (three characters and a
// zero) in ID3v2.3 tags, and TagLib reads them as those ID3v2.2 frames.
TagLib::ByteVector frame_id(const TagLib::ByteVector& header, int version) {
  if (version < 3) return header.mid(0, 3);
  if (version == 3 && header[3] == 0) return header.mid(0, 3);
  return header.mid(0, 4);
}

// Whether a frame id is at `at`, as TagLib looks for one: four capitals or digits before `end`, read
// from the block `body` holds when they are in it.
bool frame_id_at(const BodyReader& body, long at, long end) {
  if (at < 0 || at > end - 4) return false;
  const TagLib::ByteVector id = body.part(at, at + 4, false).read(4);
  return id.size() == 4 && is_frame_id(id);
}

// How much inflating a tag's compressed frames may cost in all, in bytes inflated or bytes inflated
// from, whichever are more: a frame inflating past its kind's bound, or a zlib stream of blocks that
// inflate to nothing, is judged after that much work at most, and the frames after it are still counted.
constexpr long MAX_INFLATED = 2 * MAX_TEXT_BYTES;

// The longest zlib stream an encoder writes of `bytes` bytes. Deflate stores what it cannot shrink
// (zlib's own bound, compressBound, is a few bytes for every 4 KiB); an encoder that never stores
// writes each byte as a literal of at most 9 bits in deflate's fixed codes: an eighth more. The rest
// is room for the stream's header, checksum and block headers.
long longest_deflated(long bytes) { return bytes + bytes / 8 + 1024; }

// How many bytes TagLib inflates from a compressed frame whose `count` bytes of data (its resynchronised
// form, or, when `whole`, its stored one) `data` reads, counted as far as `limit` (past it the
// inflating stops and the frame is refused). TagLib skips the data's first four bytes (the inflated
// size the frame declares, which it does not trust) and inflates what follows to the zlib stream's end,
// holding all of it. When that end is not in the frame TagLib inflates on into the bytes after the
// frame, which `whole` says do not exist (the data is all TagLib is given): such a frame is refused,
// since what it may inflate to is not the frame's to tell. A stream zlib cannot read counts what was
// inflated before the fault. Compressed bytes longer than any encoder writes of `limit` bytes are
// refused without being inflated, or, when the frame is resynchronised on its own (`whole`: its stored
// bytes are up to twice its data), once that many have not ended the stream.
struct Inflated {
  long bytes = 0;        // inflated, as far as the inflating went
  long compressed = 0;   // the compressed bytes those came from
  bool counted = false;  // whether they are all TagLib inflates (if not, the frame is refused)
};

Inflated inflated_size(BodyReader data, long count, bool whole, long limit) {
  const long longest = longest_deflated(limit);
  if ((whole ? (count + 1) / 2 : count) - 4 > longest) return {};
  if (data.read(4).size() != 4) return {0, 0, true};
  count -= 4;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  // What is inflated is counted, not kept: one block, never cleared, takes it in turn.
  const auto out = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(BLOCK));
  long total = 0, fed = 0;
  bool ended = false, failed = false, too_long = false;
  while (count > 0 && !ended && !failed && total <= limit) {
    if (fed == longest) {
      too_long = !data.read(1).isEmpty();
      break;
    }
    TagLib::ByteVector in = data.read(std::min({count, BLOCK, longest - fed}));
    if (in.isEmpty()) break;
    count -= long(in.size());
    fed += long(in.size());
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = in.size();
    do {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(BLOCK);
      const int result = inflate(&z, Z_NO_FLUSH);
      total += BLOCK - long(z.avail_out);
      if (result == Z_STREAM_END)
        ended = true;
      else if (result != Z_OK)
        failed = result != Z_BUF_ERROR;
      if (result != Z_OK) break;
    } while ((z.avail_in > 0 || z.avail_out == 0) && total <= limit);
  }
  inflateEnd(&z);
  return {total, fed, total <= limit && !too_long && (ended || failed || whole)};
}

// Whether an ID3v2.4 frame is resynchronised on its own (its own flag, or the tag's): TagLib then
// hands the frame's parsers its data alone.
bool apart_unsync(unsigned char format, unsigned char tag_flags) {
  return (format & 0x02) || (tag_flags & UNSYNCHRONISED);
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
  long inflating_left = MAX_INFLATED;
  BodyReader body(stream, frames_from, body_end, whole_unsync);
  for (int count = 0; count < containers::MAX_UNITS; ++count) {
    const long start = body.position();
    const TagLib::ByteVector header = body.read(frame_header);
    // Padding, or too little left for a frame with contents: the frames end.
    if (long(header.size()) < frame_header || header[0] == 0) break;
    const TagLib::ByteVector id = frame_id(header, version);
    if (!is_frame_id(id)) break;
    long size = 0;
    bool syncsafe_read_plain = false;
    unsigned char format = 0;
    if (version < 3) {
      size = long(header.toUInt(3U, 3U, true));
    } else if (version == 3) {
      size = long(header.toUInt(4U, true));
      format = static_cast<unsigned char>(header[9]);
    } else {
      // TagLib reads an ID3v2.4 size that is not syncsafe as a plain number, and one that is, when over
      // 127 and no frame id follows the frame at that size, as a plain number too when a frame id follows
      // at that one (iTunes writes plain sizes).
      const auto* s = reinterpret_cast<const unsigned char*>(header.data() + 4);
      const long plain = long(header.toUInt(4U, true));
      size = (s[0] | s[1] | s[2] | s[3]) & 0x80 ? plain : syncsafe_at(s);
      if (size > 127 && size != plain && !frame_id_at(body, start + HEADER + size, body_end) &&
          frame_id_at(body, start + HEADER + plain, body_end)) {
        size = plain;
        syncsafe_read_plain = true;
      }
      format = static_cast<unsigned char>(header[9]);
      // TagLib stops at a frame with a data length indicator and no data after it.
      if ((format & 0x01) && size <= 4) break;
    }
    const long data_from = body.position();
    if (size <= 0 || !body.skip(size)) break;
    const bool compressed = version == 3 ? (format & 0x80) : (format & 0x08);
    const bool encrypted = version == 3 ? (format & 0x40) : (format & 0x04);
    const bool picture = id == "APIC" || id == "PIC";
    long cost = size;
    if (version >= 4 && (format & 0x01) && !(compressed && !encrypted) && !apart_unsync(format, flags)) {
      // TagLib takes as many bytes as the data length indicator says, from the frame's data on to the
      // tag's end: one past the frame would have every such frame parse the frames after it.
      const TagLib::ByteVector indicator = body.part(data_from, body.position(), false).read(4);
      if (long(indicator.size()) < 4 || long(TagLib::ID3v2::SynchData::toUInt(indicator)) > size - 4) continue;
    }
    if (compressed && !encrypted) {
      // An ID3v2.4 frame unsynchronised on its own is resynchronised apart, and only it is inflated. A
      // frame is kept only when what it inflates to fits beside its own bytes in what the budget has
      // left: it is inflated no further (not at all when its bytes alone do not fit, as a picture when
      // pictures are left out), nor past its kind's bound or what the tag's inflating has left.
      const bool apart = version >= 4 && apart_unsync(format, flags);
      const long limit = std::min({picture ? MAX_PICTURE_BYTES : MAX_TEXT_BYTES, inflating_left,
                                   (picture ? budget.pictures_left() : budget.text_left()) - size});
      Inflated inflated;
      if (limit >= 0) {
        inflated = inflated_size(body.part(data_from, body.position(), whole_unsync || apart), size, apart, limit);
        inflating_left -= std::min(std::max(inflated.bytes, inflated.compressed), limit);
      }
      cost = inflated.counted ? cost + inflated.bytes : std::numeric_limits<long>::max();
    }
    if (!(picture ? budget.keep_picture(cost) : budget.keep_text(cost))) continue;
    if (syncsafe_read_plain) {
      // Kept with its size made syncsafe: in the rebuilt tag another frame, or none, may follow it, and
      // TagLib must read the same size there.
      TagLib::ByteVector rewritten = header;
      for (int i = 0; i < 4; ++i) rewritten[7 - i] = char((size >> (7 * i)) & 0x7F);
      out.frames.push_back(bounds::PiecesStream::Piece::bytes(rewritten));
      out.frames.push_back(bounds::PiecesStream::Piece::range(data_from, size));
    } else {
      out.frames.push_back(bounds::PiecesStream::Piece::range(start, body.position() - start));
    }
  }
  return out;
}

}  // namespace orvale::bounds
