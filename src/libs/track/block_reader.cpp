/*
 * Reloads the block from offset `at`; near the stream's end the block comes back shorter.
 */
#include "libs/track/block_reader.h"

namespace orvale::bounds {

void BlockReader::fill(long at) {
  stream_.seek(at);
  block_ = stream_.readBlock(static_cast<unsigned long>(block_size_));
  start_ = at;
}

}  // namespace orvale::bounds
