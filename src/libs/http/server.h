// A loopback HTTP/1.1 server: one task per connection on the given executor, keep-alive, requests
// answered in order. Every request must name the origin in `host` ("127.0.0.1:PORT", else 403) and
// carry the per-run token as the first path segment (else 404); the handler sees the path after it.
// The server adds no CORS headers (a handler may); every response carries `date`. A client that goes
// away mid-body costs only its own connection. Connections are bounded in number and in time
// (libs/http/limits.h): a connection past the cap is closed at once; one that sends its head too
// slowly, sits idle too long between requests or stops taking its response is closed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/http/limits.h"
#include "libs/http/listener.h"
#include "libs/http/router.h"

namespace orvale::http {

// Event loops for the loopback servers: one io_context per thread, each run by its own thread, with
// connections spread over them in turn. One shared multi-threaded io_context wakes a different thread
// for nearly every completion; measured with bench/stream, separate loops serve about twice as many
// requests per second. Started on first use, for the life of the process; at its end (the exit
// handlers) the loops stop, then let go of every pending handler, which releases each server and its
// connections, and only then are destroyed.
std::vector<boost::asio::any_io_executor> server_executors();

class Server {
 public:
  // Takes `listener` over on `executor` and serves it until stop() or the end of the process.
  // Fails (AppError IO with the runtime's error text) when the runtime cannot adopt the socket; the
  // socket is closed then. Also makes SIGPIPE harmless for the whole process: a peer closing its end
  // while a file is sent must cost only that connection.
  // Connections are spread over `executors` in turn; the listener runs on the first. Each executor
  // must run its handlers one at a time (a loop of server_executors(), or a strand).
  static Result<std::shared_ptr<Server>> start(std::vector<boost::asio::any_io_executor> executors, Listener listener,
                                               std::string token, Handler handler, ServerLimits limits = {});
  // On an executor that may run handlers on several threads at once: the server takes a strand of it.
  static Result<std::shared_ptr<Server>> start(boost::asio::any_io_executor executor, Listener listener,
                                               std::string token, Handler handler, ServerLimits limits = {});

  virtual ~Server() = default;
  virtual std::uint16_t port() const = 0;
  virtual const std::string& token() const = 0;
  // "http://127.0.0.1:PORT/TOKEN".
  std::string base_url() const { return http::base_url(port(), token()); }
  // Stops accepting; connections already open run to their end.
  virtual void stop() = 0;
};

}  // namespace orvale::http
