/*
 * Builds and edits MP4 box trees held in a string. It reads and rewrites box sizes in either
 * 32-bit or 64-bit form, and walks down to a box by its type at each depth. An offset found this
 * way stays valid only until bytes are inserted before it, so enclosing boxes are grown before the
 * insert. Zeros can be recorded as Hole entries instead of bytes; write_with_holes then leaves
 * them unwritten in a sparse file.
 */
#include "tags/mp4_edit.h"

#include <fstream>
#include <stdexcept>

namespace orvale::testing::mp4 {

std::string be32(std::uint32_t n) {
  return {char((n >> 24) & 0xFF), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

std::string be64(std::uint64_t n) { return be32(std::uint32_t(n >> 32)) + be32(std::uint32_t(n)); }

std::string box(const std::string& type, const std::string& payload) {
  return be32(std::uint32_t(8 + payload.size())) + type + payload;
}

std::string nested(const std::string& type, int depth, bool wide) {
  const std::uint64_t header = wide ? 16 : 8;
  std::string out;
  out.reserve(std::size_t(depth) * header);
  for (int i = 0; i < depth; ++i) {
    // Each box holds all the ones after it: depth 3, not wide, gives sizes 24, 16, 8.
    const std::uint64_t size = header * std::uint64_t(depth - i);
    out += wide ? be32(1) + type + be64(size) : be32(std::uint32_t(size)) + type;
  }
  return out;
}

std::uint64_t size_at(const std::string& file, std::size_t at) {
  std::uint64_t size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(file.at(at + i));
  // A 32-bit size of 1 means the real size is the 64-bit field after the type; the loop's first
  // pass drops the 1 already read.
  if (size == 1)
    for (int i = 0; i < 8; ++i) size = (i ? size : 0) << 8 | static_cast<unsigned char>(file.at(at + 8 + i));
  return size;
}

void set_size(std::string& file, std::size_t at, std::uint64_t size) {
  // Writes the field the box already uses; a box in 32-bit form keeps only the low 32 bits.
  if (file.compare(at, 4, be32(1)) == 0)
    file.replace(at + 8, 8, be64(size));
  else
    file.replace(at, 4, be32(std::uint32_t(size)));
}

std::size_t inner_start(const std::string& file, std::size_t at) {
  const std::size_t payload = at + (file.compare(at, 4, be32(1)) == 0 ? 16 : 8);
  const std::string type = file.substr(at + 4, 4);
  return payload + (type == "meta" ? 4 : type == "stsd" ? 8 : 0);
}

std::size_t end_of(const std::string& file, std::size_t at) { return at + std::size_t(size_at(file, at)); }

std::size_t last_inner(const std::string& file, std::size_t at) {
  // Steps from child to child by each one's size, while a child's 8-byte header still fits before
  // the parent's end.
  std::size_t last = std::string::npos;
  for (std::size_t inner = inner_start(file, at); inner + 8 <= end_of(file, at); inner = end_of(file, inner))
    last = inner;
  if (last == std::string::npos) throw std::runtime_error("no box inside");
  return last;
}

std::vector<std::size_t> find_path(const std::string& file, const std::vector<std::string>& path) {
  std::vector<std::size_t> out;
  std::size_t from = 0, end = file.size();
  for (const std::string& type : path) {
    std::size_t at = from;
    while (at + 8 <= end && file.compare(at + 4, 4, type) != 0) at = end_of(file, at);
    if (at + 8 > end) throw std::runtime_error("no box " + type);
    out.push_back(at);
    from = inner_start(file, at);
    end = end_of(file, at);
  }
  return out;
}

void grow(std::string& file, const std::vector<std::size_t>& boxes, std::uint64_t by) {
  for (std::size_t at : boxes) set_size(file, at, size_at(file, at) + by);
}

void insert(std::string& file, std::size_t at, const std::string& bytes, const std::vector<std::size_t>& boxes) {
  // Sizes are rewritten before the insert, so each offset in boxes is used before any byte moves.
  grow(file, boxes, bytes.size());
  file.insert(at, bytes);
}

void write_with_holes(const std::filesystem::path& path, const std::string& bytes, const std::vector<Hole>& holes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::size_t written = 0;
  std::uint64_t skipped = 0;
  for (const Hole& hole : holes) {
    out.write(bytes.data() + written, std::streamsize(hole.at - written));
    written = hole.at;
    skipped += hole.size;
    // Seeking past the hole leaves it unwritten: 10 bytes with a hole of 100 at 4 write bytes 0 to
    // 4, then the other 6 at 104.
    out.seekp(std::streamoff(written + skipped));
  }
  out.write(bytes.data() + written, std::streamsize(bytes.size() - written));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::filesystem::resize_file(path, bytes.size() + skipped);  // a hole at the end is written by none
}

std::string with_text_tracks(std::string file, int count, std::uint32_t by, std::vector<Hole>& holes) {
  const auto boxes = find_path(file, {"moov", "trak", "mdia", "hdlr"});
  std::string handler = file.substr(boxes[3], size_at(file, boxes[3]));
  // Offset 16 is the handler type, after size, type, version and flags, and the predefined field.
  handler.replace(16, 4, "text");
  // Sizes count the hole's zeros too: a 33-byte handler with by 100 gives trak 149, mdia 141, hdlr
  // 133, and 49 written bytes per track.
  const std::string track = be32(std::uint32_t(16 + handler.size() + by)) + "trak" +
                            be32(std::uint32_t(8 + handler.size() + by)) + "mdia" +
                            be32(std::uint32_t(handler.size() + by)) + handler.substr(4);
  std::string tracks;
  for (int i = 0; i < count; ++i) {
    tracks += track;
    holes.push_back({boxes[1] + tracks.size(), by});
  }
  // moov grows by the written bytes and every hole; it starts before the first trak, so the insert
  // does not move it.
  grow(file, {boxes[0]}, tracks.size() + std::uint64_t(count) * by);
  file.insert(boxes[1], tracks);
  return file;
}

}  // namespace orvale::testing::mp4
