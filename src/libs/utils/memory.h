// Large texts made again and again (the library's JSON, tens of megabytes): their memory is asked for
// in huge pages where the system allows it.
#pragma once

#include <cstddef>

namespace orvale::utils {

// Asks that the whole 2 MiB pages within [data, data + size), not yet touched, be backed by huge pages
// (Linux's transparent huge pages, where they are enabled for the asking). A fresh buffer of 40 MB is
// otherwise filled in by about 10,000 page faults, which took half the time of reading the library into
// its JSON text; this makes them about 20. Only a request: nothing changes where it is refused.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace orvale::utils
