#include "libs/track/block_reader.h"

namespace orvale::bounds {

void BlockReader::fill(long at) {
  stream_.seek(at);
  block_ = stream_.readBlock(BLOCK);
  start_ = at;
}

}  // namespace orvale::bounds
