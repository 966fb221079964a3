#include "libs/track/containers.h"

#include <algorithm>
#include <array>
#include <limits>

namespace orvale::containers {
namespace {

// The headers a walk reads, taken from blocks of the file: those of small chunks or boxes that follow
// one another come from one read instead of a seek and a read each. A block is 1 KiB, the most
// TagLib's file stream reads without finding the file's length first.
class BlockReader {
 public:
  explicit BlockReader(bounds::RawFile& raw) : raw_(raw) {}

  // The `size` bytes at `at`, fewer at the end of the file.
  TagLib::ByteVector bytes(long at, unsigned int size) {
    if (at < start_ || at - start_ + long(size) > long(block_.size())) {
      raw_.seek(at);
      block_ = raw_.readBlock(std::max(size, BLOCK));
      start_ = at;
    }
    return block_.mid(static_cast<unsigned int>(at - start_), size);
  }

 private:
  static constexpr unsigned int BLOCK = 1024;
  bounds::RawFile& raw_;
  TagLib::ByteVector block_;
  long start_ = 0;
};

// A RIFF chunk name as TagLib takes it: four bytes from blank to DEL.
bool is_chunk_name(const TagLib::ByteVector& name) {
  return name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte >= 32 && byte <= 127;
         });
}

// The box whose header is at `at`, as TagLib takes it: it may run past `limit` (a file cut short),
// where a size of 0 makes it end.
std::optional<Mp4Box> box_header(BlockReader& reader, long at, long limit) {
  if (limit - at < 8) return std::nullopt;
  const TagLib::ByteVector header = reader.bytes(at, 16);
  if (header.size() < 8) return std::nullopt;
  auto size = static_cast<unsigned long long>(header.toUInt(0U, true));
  long payload = at + 8;
  if (size == 1) {
    if (header.size() < 16) return std::nullopt;
    size = static_cast<unsigned long long>(header.toLongLong(8U, true));
    payload += 8;
  } else if (size == 0) {
    size = static_cast<unsigned long long>(limit - at);
  }
  if (size < static_cast<unsigned long long>(payload - at) ||
      size > static_cast<unsigned long long>(std::numeric_limits<long>::max() - at))
    return std::nullopt;
  return Mp4Box{at, payload, at + static_cast<long>(size), header.mid(4, 4)};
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
  const TagLib::ByteVector next = reader.bytes(box.payload + 4, 4);
  for (const char* type : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
    if (next == type) return box.payload;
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

PartsStream::PartsStream(TagLib::IOStream& inner, std::vector<Part> parts) : inner_(inner), parts_(std::move(parts)) {
  for (const Part& part : parts_) length_ += part.length;
}

TagLib::ByteVector PartsStream::readBlock(unsigned long length) {
  TagLib::ByteVector out;
  if (position_ < 0) return out;
  long start = 0;  // where the part in hand starts in this stream
  for (const Part& part : parts_) {
    if (length == 0) return out;
    const long end = start + part.length;
    if (position_ < end) {
      const auto wanted = static_cast<unsigned long>(std::min<long>(static_cast<long>(length), end - position_));
      TagLib::ByteVector bytes;
      if (part.offset == ZEROS) {
        bytes = TagLib::ByteVector(static_cast<unsigned int>(wanted), '\0');
      } else {
        // Reads that follow one another need no seek (one costs a system call even within a buffer).
        const long at = part.offset + (position_ - start);
        if (inner_.tell() != at) inner_.seek(at, Beginning);
        bytes = inner_.readBlock(wanted);
      }
      out.append(bytes);
      position_ += static_cast<long>(bytes.size());
      length -= bytes.size();
      if (bytes.size() < wanted) return out;
    }
    start = end;
  }
  return out;
}

void PartsStream::seek(long offset, Position p) {
  if (p == Beginning)
    position_ = offset;
  else if (p == Current)
    position_ += offset;
  else
    position_ = length_ + offset;
}

std::optional<RiffWave> riff_wave(bounds::RawFile& raw) {
  const long length = raw.length();
  BlockReader reader(raw);
  RiffWave wave;
  // TagLib reads the size at 4 and the chunks from 12, whatever the first twelve bytes are.
  wave.stream.push_back({0, 12});
  struct DataChunk {
    long start;
    long size;
    bool padded;
  };
  std::vector<DataChunk> data;
  int chunks = 0;
  for (long at = 12; at + 8 <= length;) {
    const TagLib::ByteVector header = reader.bytes(at, 8);
    const TagLib::ByteVector name = header.mid(0, 4);
    if (header.size() < 8 || !is_chunk_name(name)) break;
    const long size = header.toUInt(4U, false);
    if (at + 8 + size > length) break;  // TagLib ends the list at a chunk cut short
    if (++chunks > MAX_UNITS) return std::nullopt;
    const long start = at;
    at += 8 + size;
    // An odd end is followed by a padding byte when it is zero, or when a chunk name follows it.
    bool padded = false;
    if (at & 1) {
      const TagLib::ByteVector pad = reader.bytes(at, 1);
      padded = pad.size() == 1 && (pad[0] == '\0' || is_chunk_name(reader.bytes(at + 1, 4)));
    }
    if (padded) ++at;
    if (name == "fmt " || name == "fact") {
      wave.stream.push_back({start, 8 + size});
      if (size & 1) wave.stream.push_back({PartsStream::ZEROS, 1});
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
    wave.stream.push_back({data[i].start, 8 + data[i].size});
    if ((data[i].size & 1) && (data[i].padded || i + 1 < data.size())) wave.stream.push_back({PartsStream::ZEROS, 1});
  }
  return wave;
}

std::optional<Mp4Box> mp4_box_at(bounds::RawFile& raw, long at, long limit) {
  BlockReader reader(raw);
  auto box = box_header(reader, at, limit);
  if (!box || box->end > limit) return std::nullopt;
  return box;
}

std::optional<std::vector<PartsStream::Part>> mp4_movie(bounds::RawFile& raw) {
  const long length = raw.length();
  BlockReader reader(raw);
  int units = 0;
  for (long at = 0; at + 8 <= length;) {
    if (++units > MAX_UNITS) return std::nullopt;
    const auto box = box_header(reader, at, length);
    if (!box) return std::nullopt;
    if (box->type == "moov") {
      if (!inner_boxes_within_bounds(reader, *box, length, units, 1)) return std::nullopt;
      const long end = std::min(box->end, length);
      return std::vector<PartsStream::Part>{{at, end - at}, {PartsStream::ZEROS, length - end}};
    }
    at = box->end;
  }
  return std::nullopt;
}

}  // namespace orvale::containers
