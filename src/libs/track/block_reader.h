// A stream read forwards in large blocks, for walks over every frame of an audio stream: a read and a
// seek for each frame of a few bytes cost a system call or two each, which for millions of frames is
// seconds.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

namespace orvale::bounds {

class BlockReader {
 public:
  static constexpr long BLOCK = 1 << 18;

  explicit BlockReader(TagLib::IOStream& stream) : stream_(stream) {}

  // The `count` bytes (at most BLOCK) at offset `at`, or null when the stream ends before them. Valid
  // until the next call.
  const unsigned char* bytes(long at, long count) {
    if (at < start_ || at + count > start_ + long(block_.size())) fill(at);
    if (at + count > start_ + long(block_.size())) return nullptr;
    return reinterpret_cast<const unsigned char*>(block_.data()) + (at - start_);
  }

 private:
  void fill(long at);

  TagLib::IOStream& stream_;
  TagLib::ByteVector block_;
  long start_ = 0;
};

}  // namespace orvale::bounds
