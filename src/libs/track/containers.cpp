#include "libs/track/containers.h"

#include <taglib/mp4coverart.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "libs/track/block_reader.h"
#include "libs/track/read_limits.h"

namespace orvale::containers {
namespace {

using bounds::BlockReader;
using Piece = bounds::PiecesStream::Piece;

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// A RIFF chunk name as TagLib takes it: four bytes from blank to DEL.
bool is_chunk_name(const unsigned char* name) {
  return name && std::all_of(name, name + 4, [](unsigned char c) { return c >= 32 && c <= 127; });
}

// The box whose header is at `at`, as TagLib takes it: it may run past `limit` (a file cut short),
// where a size of 0 makes it end.
std::optional<Mp4Box> box_header(BlockReader& reader, long at, long limit) {
  if (limit - at < 8) return std::nullopt;
  const unsigned char* header = reader.bytes(at, 8);
  if (!header) return std::nullopt;
  const TagLib::ByteVector type(reinterpret_cast<const char*>(header) + 4, 4);
  std::uint64_t size = big_endian(header, 4);
  long payload = at + 8;
  if (size == 1) {
    const unsigned char* wide = reader.bytes(at + 8, 8);
    if (!wide) return std::nullopt;
    size = big_endian(wide, 8);
    payload += 8;
  } else if (size == 0) {
    size = static_cast<std::uint64_t>(limit - at);
  }
  if (size < static_cast<std::uint64_t>(payload - at) ||
      size > static_cast<std::uint64_t>(std::numeric_limits<long>::max() - at))
    return std::nullopt;
  return Mp4Box{at, payload, at + static_cast<long>(size), type};
}

// The boxes whose contents TagLib 1.13 reads as boxes in turn (MP4::Atom::containers).
bool is_container(const TagLib::ByteVector& type) {
  static constexpr std::array<const char*, 11> CONTAINERS = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                             "minf", "moof", "traf", "trak", "stsd"};
  return std::any_of(CONTAINERS.begin(), CONTAINERS.end(), [&](const char* name) { return type == name; });
}

// The bytes TagLib steps over before the boxes inside a container: a "meta" box is a full box (version
// and flags first) unless one of its usual boxes starts right away; a "stsd" box has a version, flags
// and an entry count first. TagLib compares the type read 4 bytes in; when the box is too short to hold
// it, what follows in the rebuilt movie is a box size written there, never one of those types.
long fields_before_inner_boxes(BlockReader& reader, const TagLib::ByteVector& type, long payload, long end) {
  if (type == "stsd") return 8;
  if (type != "meta") return 0;
  if (end - payload < 8) return 4;
  const unsigned char* next = reader.bytes(payload + 4, 4);
  for (const char* inner : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
    if (next && std::equal(next, next + 4, inner)) return 0;
  return 4;
}

// Pieces of a rebuilt box, with the bytes held here run together.
class Rebuilt {
 public:
  void hold(const TagLib::ByteVector& bytes) {
    if (!pieces_.empty() && pieces_.back().inner_from < 0) {
      pieces_.back().held.append(bytes);
      pieces_.back().length += long(bytes.size());
    } else {
      pieces_.push_back(Piece::bytes(bytes));
    }
    size_ += long(bytes.size());
  }
  void copy(long from, long length) {
    if (length <= 0) return;
    pieces_.push_back(Piece::range(from, length));
    size_ += length;
  }
  void append(const Rebuilt& inner) {
    for (const Piece& piece : inner.pieces_)
      if (piece.inner_from < 0)
        hold(piece.held);
      else
        copy(piece.inner_from, piece.length);
  }
  long size() const { return size_; }
  Pieces take() { return std::move(pieces_); }

 private:
  Pieces pieces_;
  long size_ = 0;
};

TagLib::ByteVector header_bytes(const TagLib::ByteVector& type, long size, bool wide) {
  if (!wide) return TagLib::ByteVector::fromUInt(static_cast<unsigned int>(size)) + type;
  return TagLib::ByteVector::fromUInt(1) + type + TagLib::ByteVector::fromLongLong(size);
}

// What a box's contents become in the rebuilt movie.
enum class Contents {
  Whole,  // TagLib (or the reader's own length fallback) reads them
  None,   // TagLib only steps over the box: its header alone, its type kept
  Junk,   // past what a real file holds where TagLib needs it: the file is refused
};

// One walk of a movie box, as TagLib walks it, into the movie TagLib is given.
class MovieWalk {
 public:
  MovieWalk(BlockReader& reader, bounds::Pictures covers, int units)
      : reader_(reader), covers_(covers), units_(units) {}

  // Appends to `out` the box whose header is at `at`, cut at `end` (its container's end), and tells
  // where it ends; none when the file is junk. `depth` is the box's own, 1 at the top level.
  std::optional<long> box(long at, long end, const TagLib::ByteVector& parent, int depth, Rebuilt& out) {
    const unsigned char* header = reader_.bytes(at, 8);
    if (!header) return end;  // the file ends here (a movie box cut short): nothing more to read
    const TagLib::ByteVector type(reinterpret_cast<const char*>(header) + 4, 4);
    std::uint64_t size = big_endian(header, 4);
    const bool wide = size == 1;
    long payload = at + 8;
    if (wide) {
      const unsigned char* bytes = end - at >= 16 ? reader_.bytes(at + 8, 8) : nullptr;
      if (!bytes) return end;  // a header cut short by its container's end: left out
      size = big_endian(bytes, 8);
      payload += 8;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(end - at);  // to the end: of its container, here
    }
    if (size < static_cast<std::uint64_t>(payload - at)) return std::nullopt;  // TagLib refuses such a file
    // A box that runs past its container's end is cut there, as players read it: TagLib would go on
    // from its declared end, outside every bound this walk keeps.
    const long box_end = size > static_cast<std::uint64_t>(end - at) ? end : at + static_cast<long>(size);
    Rebuilt contents;
    if (is_container(type)) {
      const long fields = fields_before_inner_boxes(reader_, type, payload, box_end);
      const long present = std::min(fields, box_end - payload);
      contents.copy(payload, present);
      if (present < fields) contents.hold(TagLib::ByteVector(static_cast<unsigned int>(fields - present), '\0'));
      for (long inner = payload + present; box_end - inner >= 8;) {  // fewer bytes are no box: left out
        if (++units_ > MAX_UNITS || depth == MAX_BOX_DEPTH) return std::nullopt;
        const auto inner_end = box(inner, box_end, type, depth + 1, contents);
        if (!inner_end) return std::nullopt;
        inner = *inner_end;
      }
      // TagLib takes a "meta" box whose first box starts right away for a full box when that box is
      // left out (a 64-bit header cut short): it is given one, empty, so that it steps over what it
      // takes for the version and flags, and nothing past the box's end.
      if (type == "meta" && fields == 0 && contents.size() == 0) contents.hold(TagLib::ByteVector(4, '\0'));
      if (type == "stsd" && contents.size() > MAX_SAMPLE_DESCRIPTIONS) return std::nullopt;
    } else if (parent == "ilst") {
      // TagLib reads an item's atoms from 8 bytes into it, where a 64-bit header has the upper half
      // of its size: under 12 for any item under 48 GiB, so that it reads no value of it. It is given
      // the header alone.
      if (!wide && !item_atoms(type, payload, box_end, contents)) return std::nullopt;
      if (!keep_item(type, contents.size())) return box_end;
    } else {
      switch (leaf_contents(parent, type, box_end - at)) {
        case Contents::Whole:
          contents.copy(payload, box_end - payload);
          break;
        case Contents::None:
          break;
        case Contents::Junk:
          return std::nullopt;
      }
    }
    out.hold(header_bytes(type, payload - at + contents.size(), wide));
    out.append(contents);
    return box_end;
  }

 private:
  // The contents of a box TagLib does not read as boxes, by where it lies: TagLib 1.13 reads the
  // handler and media header boxes of a track's media and the sample descriptions whole (the item
  // list's items are walked atom by atom); the reader's own length fallback reads the movie header
  // and extends boxes.
  Contents leaf_contents(const TagLib::ByteVector& parent, const TagLib::ByteVector& type, long size) const {
    if (parent == "mdia" && (type == "hdlr" || type == "mdhd"))
      return size <= MAX_HEADER_BOX ? Contents::Whole : Contents::Junk;
    if (parent == "moov" && (type == "mvhd" || type == "mvex"))
      return size <= MAX_HEADER_BOX ? Contents::Whole : Contents::None;
    if (parent == "stsd") return Contents::Whole;  // bounded as a whole
    return Contents::None;
  }

  // Appends to `out` the atoms of the item whose contents lie from `from` to `end`, as TagLib 1.13
  // reads them (MP4::Tag's parseData2 and parseCovr): atoms one after the other, a free-form item's
  // first two a "mean" and a "name" of at least 12 bytes, every other a "data" atom of at least 16
  // (header, type and locale). TagLib stops at an atom of another type or under 12 bytes, but takes
  // a data atom of 12 to 15 bytes for one whose contents run to the item's end, each such one a copy
  // of the rest: a few hundred kilobytes of them cost it gigabytes. The item is cut at its first atom
  // that breaks these rules; an atom that runs past the item's end is cut there, as TagLib reads it.
  // Each picture of a cover is judged on its own against bounds::MAX_COVER_BYTES, with those kept
  // before it; one past it, or of a kind TagLib does not read, is left out. False when the atoms
  // walked pass MAX_UNITS.
  bool item_atoms(const TagLib::ByteVector& type, long from, long end, Rebuilt& out) {
    const bool free_form = type == "----";
    const bool cover = type == "covr";
    for (long at = from, index = 0; end - at >= 12; ++index) {
      if (++units_ > MAX_UNITS) return false;
      const unsigned char* header = reader_.bytes(at, 12);
      if (!header) break;
      const char* name = !free_form || index > 1 ? "data" : index == 0 ? "mean" : "name";
      if (!std::equal(header + 4, header + 8, name)) break;
      const long least = index > 1 || !free_form ? 16 : 12;
      const std::uint64_t declared = big_endian(header, 4);
      // TagLib takes the size as a signed 32-bit number.
      if (declared < std::uint64_t(least) || declared > std::uint64_t(std::numeric_limits<std::int32_t>::max())) break;
      const long size = std::min(static_cast<long>(declared), end - at);
      if (size < least) break;
      if (cover && !keep_picture(big_endian(header + 8, 4), size - 16)) {
        at += size;
        continue;
      }
      if (size == static_cast<long>(declared)) {
        out.copy(at, size);
      } else {
        out.hold(TagLib::ByteVector::fromUInt(static_cast<unsigned int>(size)));
        out.copy(at + 4, size - 4);
      }
      at += size;
    }
    return true;
  }

  // Whether a cover's picture of `bytes`, of the kind `flags` says, is kept: one TagLib reads (JPEG,
  // PNG, BMP, GIF or unstated) within bounds::MAX_COVER_BYTES while the pictures kept stay within it.
  bool keep_picture(std::uint64_t flags, long bytes) {
    using Format = TagLib::MP4::CoverArt::Format;
    const bool read = flags == Format::JPEG || flags == Format::PNG || flags == Format::BMP || flags == Format::GIF ||
                      flags == Format::Unknown;
    if (!read || bytes > cover_bytes_left_) return false;
    cover_bytes_left_ -= bytes;
    return true;
  }

  // Whether an item of the item list, of `contents` bytes after its header, is kept: a cover when the
  // pictures are (each judged as it was walked); any other item within MAX_ITEM_BYTES while the others
  // kept stay within MAX_ITEMS_BYTES. An item past them is left out, as if the file had none: the
  // tag's other items still read.
  bool keep_item(const TagLib::ByteVector& type, long contents) {
    if (type == "covr") return covers_ == bounds::Pictures::Kept;
    if (contents > MAX_ITEM_BYTES || contents > item_bytes_left_) return false;
    item_bytes_left_ -= contents;
    return true;
  }

  BlockReader& reader_;
  bounds::Pictures covers_;
  int units_;
  long cover_bytes_left_ = long(bounds::MAX_COVER_BYTES);
  long item_bytes_left_ = MAX_ITEMS_BYTES;
};

}  // namespace

std::optional<RiffWave> riff_wave(TagLib::IOStream& stream) {
  const long length = stream.length();
  BlockReader reader(stream, BlockReader::HEADER_BLOCK);
  const TagLib::ByteVector zero(1, '\0');
  RiffWave wave;
  // TagLib reads the size at 4 and the chunks from 12, whatever the first twelve bytes are.
  wave.stream.push_back(Piece::range(0, 12));
  struct DataChunk {
    long start;
    long size;
    bool padded;
  };
  std::vector<DataChunk> data;
  bool format = false;
  bool fact = false;
  int chunks = 0;
  for (long at = 12; at + 8 <= length;) {
    const unsigned char* header = reader.bytes(at, 8);
    if (!is_chunk_name(header)) break;
    const std::string name(reinterpret_cast<const char*>(header), 4);
    const long size = long(header[4]) | long(header[5]) << 8 | long(header[6]) << 16 | long(header[7]) << 24;
    if (at + 8 + size > length) break;  // TagLib ends the list at a chunk cut short
    if (++chunks > MAX_UNITS) return std::nullopt;
    const long start = at;
    at += 8 + size;
    // An odd end is followed by a padding byte when it is zero, or when a chunk name follows it.
    bool padded = false;
    if (at & 1) {
      const unsigned char* pad = reader.bytes(at, 1);
      padded = pad && (*pad == 0 || is_chunk_name(reader.bytes(at + 1, 4)));
    }
    if (padded) ++at;
    if (name == "fmt " || name == "fact") {
      // TagLib reads these whole, and takes its figures from the first format chunk that is not empty
      // and the first fact chunk whose sample count is not zero: those alone are handed to it.
      if (size > MAX_STREAM_CHUNK) return std::nullopt;
      bool used = false;
      if (name == "fmt ") {
        used = !format && size > 0;
        format = format || used;
      } else if (!fact && size > 0) {
        const unsigned char* count = reader.bytes(start + 8, std::min(size, 4L));
        used = count && std::any_of(count, count + std::min(size, 4L), [](unsigned char c) { return c != 0; });
        fact = used;
      }
      if (used) {
        wave.stream.push_back(Piece::range(start, 8 + size));
        if (size & 1) wave.stream.push_back(Piece::bytes(zero));
      }
    } else if (name == "data") {
      data.push_back({start, size, padded});
    } else if ((name == "ID3 " || name == "id3 ") && wave.id3 < 0) {
      wave.id3 = start + 8;
    }
  }
  // The data chunks last, so that the others sit within the first four gigabytes of the stream
  // TagLib sees, as its chunk offsets must. TagLib counts a data chunk's padding byte in the stream's
  // length: the last one has it as in the file (nothing follows it here).
  for (std::size_t i = 0; i < data.size(); ++i) {
    wave.stream.push_back(Piece::range(data[i].start, 8 + data[i].size));
    if ((data[i].size & 1) && (data[i].padded || i + 1 < data.size())) wave.stream.push_back(Piece::bytes(zero));
  }
  return wave;
}

std::optional<Mp4Box> mp4_box_at(TagLib::IOStream& stream, long at, long limit) {
  BlockReader reader(stream, BlockReader::HEADER_BLOCK);
  auto box = box_header(reader, at, limit);
  if (!box || box->end > limit) return std::nullopt;
  return box;
}

std::optional<Pieces> mp4_movie(TagLib::IOStream& stream, bounds::Pictures covers) {
  const long length = stream.length();
  BlockReader reader(stream, BlockReader::HEADER_BLOCK);
  int units = 0;
  // A box may end anywhere up to the largest offset (a 64-bit size is taken as it is, up to there):
  // the room left is measured from `at`, so that no sum with it can overflow.
  for (long at = 0; length - at >= 8;) {
    if (++units > MAX_UNITS) return std::nullopt;
    const auto box = box_header(reader, at, length);
    if (!box) return std::nullopt;
    if (box->type == "moov") {
      // A movie box cut short ends with the file (TagLib reads what there is).
      MovieWalk walk(reader, covers, units);
      Rebuilt movie;
      if (!walk.box(at, std::min(box->end, length), TagLib::ByteVector(), 1, movie)) return std::nullopt;
      return movie.take();
    }
    at = box->end;
  }
  return std::nullopt;
}

}  // namespace orvale::containers
