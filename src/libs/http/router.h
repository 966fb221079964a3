// Exact-path routes with methods: HEAD runs the GET handler (the server drops the body), another
// method on a known path gets 405 with `allow`, an unknown path 404; both with an empty body.
#pragma once

#include <utility>  // before awaitable.hpp, which uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/http/message.h"

namespace orvale::http {

// Answers one request. Runs as part of its connection's task on the server's executor.
using Handler = std::function<boost::asio::awaitable<Response>(const Request&)>;

class Router {
 public:
  // Adds `handler` for `method` on exactly `path` (such as "/stream"). Methods are listed in `allow`
  // in the order they were added, with HEAD after GET.
  Router& route(std::string path, beast_http::verb method, Handler handler);

  boost::asio::awaitable<Response> handle(const Request& request) const;

  // The router as the server's handler.
  static Handler into_handler(std::shared_ptr<const Router> router);

 private:
  struct Route {
    std::string path;
    beast_http::verb method;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace orvale::http
