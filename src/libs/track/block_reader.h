// A stream read forwards in blocks, for walks over every frame of an audio stream or every chunk or
// box of a file: a read and a seek for each frame or header of a few bytes cost a system call or two
// each, which for millions of them is seconds.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

namespace orvale::bounds {

class BlockReader {
 public:
  static constexpr long BLOCK = 1 << 18;
  // For walks from header to header, which may be far apart: the most TagLib's file stream reads
  // without finding the file's length first.
  static constexpr long HEADER_BLOCK = 1024;

  explicit BlockReader(TagLib::IOStream& stream, long block = BLOCK) : stream_(stream), block_size_(block) {}

  // The `count` bytes (at most the block size) at offset `at`, or null when the stream ends before
  // them. Valid until the next call.
  const unsigned char* bytes(long at, long count) {
    if (at < start_ || at + count > start_ + long(block_.size())) fill(at);
    if (at + count > start_ + long(block_.size())) return nullptr;
    return reinterpret_cast<const unsigned char*>(block_.data()) + (at - start_);
  }

 private:
  void fill(long at);

  TagLib::IOStream& stream_;
  long block_size_;
  TagLib::ByteVector block_;
  long start_ = 0;
};

}  // namespace orvale::bounds
