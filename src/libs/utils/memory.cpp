/*
 * Advises huge pages for the whole 2 MiB pages inside a buffer, where MADV_HUGEPAGE exists.
 */
#include "libs/utils/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace orvale::utils {

void prefer_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down, so a partial page is never advised: 0x1FF000 plus 5 MiB
  // gives 0x200000 to 0x600000.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace orvale::utils
