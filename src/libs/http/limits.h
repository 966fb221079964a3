// What one loopback server may take of the program: how long a connection may sit idle or half-sent,
// and how many connections it may hold. Any program of any user on the machine can connect to
// 127.0.0.1; without these limits a few thousand idle connections use up the program's open files, and
// then neither server answers and the web view itself cannot open files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvale::http {

// A request's head (and the small body a request here may have) must have arrived within this time of
// the connection's start or of the request's first byte, however slowly it trickles in (Apache's
// RequestReadTimeout header=20).
inline constexpr std::chrono::milliseconds REQUEST_HEAD_TIMEOUT{20'000};
// A kept-alive connection may wait this long for the first byte of its next request (Apache and
// lighttpd keep 5 s, nginx 75 s; a reconnect on loopback costs nothing, so a short wait is safe).
inline constexpr std::chrono::milliseconds KEEP_ALIVE_TIMEOUT{15'000};
// A response may go this long without the client taking any of it (nginx's send_timeout, Apache's
// Timeout). Measured between two writes, not over the whole response: a long file sent to a slow
// but live client is never cut.
inline constexpr std::chrono::milliseconds SEND_TIMEOUT{60'000};
// Connections one server holds at most (nginx's worker_connections is 512; the page uses a handful).
// Fewer when the open-files limit is low: see connection_cap().
inline constexpr std::size_t MAX_CONNECTIONS = 256;

// A request's head may be this large. The asset origin's target carries a file's whole path,
// percent-encoded: the longest path Linux takes (4,095 bytes) makes up to 12,285 bytes of it, past
// Beast's default limit of 8 KiB. The rest leaves room for the token and the web view's headers.
inline constexpr std::uint32_t MAX_REQUEST_HEAD = 32 * 1024;
inline constexpr std::uint32_t LONGEST_PATH = 4095;
static_assert(MAX_REQUEST_HEAD >= 3 * LONGEST_PATH + 16 * 1024);

// A connection that only waits (for a head, or idle between requests) is gone within this time, so
// a server filled with idle connections answers again within it.
static_assert(REQUEST_HEAD_TIMEOUT < std::chrono::seconds(30) && KEEP_ALIVE_TIMEOUT < std::chrono::seconds(30));

struct ServerLimits {
  std::chrono::milliseconds request_head_timeout = REQUEST_HEAD_TIMEOUT;
  std::chrono::milliseconds keep_alive_timeout = KEEP_ALIVE_TIMEOUT;
  std::chrono::milliseconds send_timeout = SEND_TIMEOUT;
  // 0: connection_cap() when the server starts.
  std::size_t max_connections = 0;
};

// MAX_CONNECTIONS, or an eighth of the open-files soft limit when that is less (at least 1). A
// connection holds at most two descriptors (its socket and the file it sends), so the two servers
// together never take more than half of the program's files.
std::size_t connection_cap();

// Raises the process's open-files soft limit to its hard limit (start-up calls it before anything
// opens files) and returns the soft limit in force afterwards. Nothing here uses select(), so
// descriptors above 1,024 are safe.
std::uint64_t raise_open_files_limit();

}  // namespace orvale::http
