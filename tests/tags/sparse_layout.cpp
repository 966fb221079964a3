/*
 * Writes the layout's byte runs at their recorded offsets, then sets the file to the layout's full
 * size so the zero gaps are never written.
 */
#include "tags/sparse_layout.h"

#include <fstream>

namespace orvale::testing {

void SparseLayout::write(const std::filesystem::path& file) const {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& [at, bytes] : parts_) {
      out.seekp(std::streamoff(at));
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
  }
  // This runs after the inner block closes the stream, so every buffered write is on disk first;
  // it also extends the file to cover any trailing zeros().
  std::filesystem::resize_file(file, size_);
}

}  // namespace orvale::testing
