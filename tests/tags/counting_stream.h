// A view of a stream that notes its reads, to show how much of a file a reader asks for and in what pieces.
#pragma once

#include <taglib/tiostream.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libs/track/stream_bounds.h"

namespace orvale::testing {

class CountingStream : public bounds::ReadOnlyView {
 public:
  using ReadOnlyView::ReadOnlyView;

  struct Read {
    long at = 0;              // where the read started
    unsigned long asked = 0;  // the bytes asked for
  };

  TagLib::ByteVector readBlock(unsigned long length) override {
    const long at = inner_.tell();
    TagLib::ByteVector bytes = inner_.readBlock(length);
    read += bytes.size();
    longest = std::max<std::uint64_t>(longest, bytes.size());
    reads.push_back({at, length});
    return bytes;
  }
  void seek(long offset, Position p) override { inner_.seek(offset, p); }
  long tell() const override { return inner_.tell(); }
  long length() override { return inner_.length(); }

  std::uint64_t read = 0;     // bytes returned in all
  std::uint64_t longest = 0;  // the most bytes one read returned
  std::vector<Read> reads;    // every read, in turn
};

}  // namespace orvale::testing
