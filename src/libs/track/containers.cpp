#include "libs/track/containers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "libs/track/block_reader.h"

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

// The boxes whose contents TagLib reads as boxes in turn.
bool is_container(const TagLib::ByteVector& type) {
  static constexpr std::array<const char*, 11> CONTAINERS = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                             "minf", "moof", "traf", "trak", "stsd"};
  return std::any_of(CONTAINERS.begin(), CONTAINERS.end(), [&](const char* name) { return type == name; });
}

// Where TagLib starts reading the boxes inside a container: a "meta" box is a full box (version and
// flags first) unless one of its usual boxes starts right away; a "stsd" box has a version, flags and
// an entry count first.
long first_inner_box(BlockReader& reader, const Mp4Box& box) {
  if (box.type == "stsd") return box.payload + 8;
  if (box.type != "meta") return box.payload;
  const unsigned char* next = reader.bytes(box.payload + 4, 4);
  for (const char* type : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
    if (next && std::equal(next, next + 4, type)) return box.payload;
  return box.payload + 4;
}

// Counts into `units` the boxes TagLib reads inside `box` (it steps into every container, and into
// the containers inside those); false as soon as they pass MAX_UNITS or one lies deeper than
// MAX_BOX_DEPTH (`depth` is that of `box`, 1 at the top level).
bool inner_boxes_within_bounds(BlockReader& reader, const Mp4Box& box, long limit, int& units, int depth) {
  if (!is_container(box.type)) return true;
  for (long at = first_inner_box(reader, box); at < box.end;) {
    if (++units > MAX_UNITS || depth == MAX_BOX_DEPTH) return false;
    const auto inner = box_header(reader, at, limit);
    if (!inner) return true;  // a broken box: TagLib judges the file by it
    if (!inner_boxes_within_bounds(reader, *inner, limit, units, depth + 1)) return false;
    at = inner->end;
  }
  return true;
}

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
      wave.stream.push_back(Piece::range(start, 8 + size));
      if (size & 1) wave.stream.push_back(Piece::bytes(zero));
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

std::optional<Pieces> mp4_movie(TagLib::IOStream& stream) {
  const long length = stream.length();
  BlockReader reader(stream, BlockReader::HEADER_BLOCK);
  int units = 0;
  for (long at = 0; at + 8 <= length;) {
    if (++units > MAX_UNITS) return std::nullopt;
    const auto box = box_header(reader, at, length);
    if (!box) return std::nullopt;
    if (box->type == "moov") {
      if (!inner_boxes_within_bounds(reader, *box, length, units, 1)) return std::nullopt;
      const long end = std::min(box->end, length);
      const long zeros = std::min(length - end, 8L);
      return Pieces{Piece::range(at, end - at),
                    Piece::bytes(TagLib::ByteVector(static_cast<unsigned int>(zeros), '\0')),
                    Piece::range(end + zeros, length - end - zeros)};
    }
    at = box->end;
  }
  return std::nullopt;
}

}  // namespace orvale::containers
