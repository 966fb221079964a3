/*
 * Derives a connection cap from the open-files soft limit, and raises that soft limit to its hard
 * limit.
 */
#include "libs/http/limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace orvale::http {

std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MAX_CONNECTIONS;
  // For example, a soft limit of 1,024 gives 128 connections, and one below 8 still gives 1.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 8), 1, MAX_CONNECTIONS);
}

std::uint64_t raise_open_files_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Returns 0 when the limit cannot be read, and UINT64_MAX when it is unlimited.
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace orvale::http
