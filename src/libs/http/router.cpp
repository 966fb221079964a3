/*
 * Dispatches to the first route, in insertion order, whose path and method both match. The scan
 * also gathers the path's methods for `allow` and keeps its GET handler for HEAD.
 */
#include "libs/http/router.h"

namespace orvale::http {

Router& Router::route(std::string path, beast_http::verb method, Handler handler) {
  routes_.push_back({std::move(path), method, std::move(handler)});
  return *this;
}

boost::asio::awaitable<Response> Router::handle(const Request& request) const {
  const Handler* get = nullptr;
  std::string allow;
  bool known_path = false;
  for (const auto& route : routes_) {
    if (route.path != request.path) continue;
    known_path = true;
    // An explicit HEAD route wins over the GET fallback because an exact match returns at once.
    if (route.method == request.method) co_return co_await route.handler(request);
    if (route.method == beast_http::verb::get) get = &route.handler;
    if (!allow.empty()) allow += ',';
    allow += std::string(beast_http::to_string(route.method));
    if (route.method == beast_http::verb::get) allow += ",HEAD";
  }
  if (!known_path) co_return Response::empty(beast_http::status::not_found);
  if (request.method == beast_http::verb::head && get != nullptr) co_return co_await (*get)(request);
  Response r = Response::empty(beast_http::status::method_not_allowed);
  r.headers.set(beast_http::field::allow, allow);
  co_return r;
}

Handler Router::into_handler(std::shared_ptr<const Router> router) {
  // The lambda holds the shared router, so the router lives as long as any copy of the handler.
  return [router = std::move(router)](const Request& request) { return router->handle(request); };
}

}  // namespace orvale::http
