/*
 * Serves library tracks over a loopback HTTP server at GET /stream with a track_id query.
 * init_stream_server binds the listener and draws the token before the page loads, so the init
 * script can carry the stream URL; the setup hook then spawns run_stream_server, which starts the
 * server with a router over the database lookup. For each request the query is parsed, the track's
 * path is looked up through the TrackLookup and awaited back on the server's executor, and the
 * file is checked to be audio and sent with the part the request asks for. Failures answer with an
 * empty body and a status code.
 */
#include "plugins/stream_server/stream_server.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "libs/http/content_types.h"
#include "libs/http/form.h"
#include "libs/http/server.h"
#include "libs/init/startup.h"
#include "libs/ipc/runtime.h"

namespace orvale::plugins::stream_server {
namespace {

namespace asio = boost::asio;
using http::Response;
using status = http::beast_http::status;

// Awaits the lookup's answer back on the caller's executor. An idle database answers at once, on this
// thread (the request then resumes from the loop's own queue, with no wake-up); otherwise the answer
// comes later from the database thread.
template <typename Token>
auto async_lookup(const TrackLookup& lookup, std::string track_id, Token&& token) {
  // async_initiate turns the callback-style lookup into an operation for any completion token;
  // stream_track passes use_awaitable, so the coroutine is suspended until the handler runs.
  return asio::async_initiate<Token, void(TrackPathLookup)>(
      [&lookup](auto handler, std::string id) {
        // The lookup's callback must be copyable; the handler is not.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        lookup(std::move(id), [shared](TrackPathLookup result) {
          auto executor = asio::get_associated_executor(*shared);
          // The handler is posted rather than called. The coroutine therefore always resumes on
          // its own executor, also when the database thread answers. When the lookup answers at
          // once, the handler is not run inside its own initiation.
          asio::post(executor, [shared, result = std::move(result)]() mutable { (*shared)(std::move(result)); });
        });
      },
      token, std::move(track_id));
}

}  // namespace

// Only track_id counts; other keys are skipped. For example, "track_id=a&x=1" gives the query "a";
// "track_id=a&track_id=b" stops at the second one with no query and the duplicate error; "x=1" or
// an empty string gives the missing-field error.
ParsedQuery parse_stream_query(std::string_view query_string) {
  ParsedQuery out;
  for (auto& [key, value] : http::parse_form(query_string)) {
    if (key != "track_id") continue;
    if (out.query) {
      out.query.reset();
      out.error = "Failed to deserialize query string: duplicate field `track_id`";
      return out;
    }
    out.query = StreamQuery{std::move(value)};
  }
  if (!out.query) out.error = "Failed to deserialize query string: missing field `track_id`";
  return out;
}

asio::awaitable<Response> stream_track(const TrackLookup& lookup, const StreamQuery& query,
                                       const http::Request& request) {
  TrackPathLookup found = co_await async_lookup(lookup, query.track_id, asio::use_awaitable);
  // A store that is not ready and a store that failed both answer 500; an unknown id answers 404.
  switch (found.outcome) {
    case TrackPathLookup::Outcome::StoreNotReady:
    case TrackPathLookup::Outcome::StoreFailed:
      co_return Response::empty(status::internal_server_error);
    case TrackPathLookup::Outcome::NoTrack:
      co_return Response::empty(status::not_found);
    case TrackPathLookup::Outcome::Found:
      break;
  }
  // The type comes from the stored path's extension before anything is opened, so an unsupported
  // extension answers 415 without touching the file.
  auto content_type = http::audio_content_type(http::lower_case_extension(found.path));
  if (!content_type) co_return Response::empty(status::unsupported_media_type);
  auto opened = http::open_regular_file(found.path);
  // The opener's own failure status is sent as it is.
  if (!opened.file) co_return Response::empty(opened.failure);
  // A library file replaced by a link after the scan: what is sent must itself be an audio file.
  if (!http::audio_content_type(http::lower_case_extension(opened.file->path))) {
    co_return Response::empty(status::not_found);
  }
  co_return http::file_response(std::move(*opened.file), *content_type, http::range_to_serve(request));
}

namespace {

// The query is read before the handler runs; its refusals are the only answers with a body.
asio::awaitable<Response> answer_stream(std::shared_ptr<const TrackLookup> lookup, const http::Request& request) {
  ParsedQuery parsed = parse_stream_query(request.query);
  if (!parsed.query)
    co_return Response::text(status::bad_request, "text/plain; charset=utf-8", std::move(parsed.error));
  co_return co_await stream_track(*lookup, *parsed.query, request);
}

}  // namespace

http::Handler stream_router(TrackLookup lookup) {
  // One const lookup is shared by every request the router handles; each copy of the route's
  // handler only holds the pointer.
  auto shared = std::make_shared<const TrackLookup>(std::move(lookup));
  auto router = std::make_shared<http::Router>();
  router->route("/stream", http::beast_http::verb::get,
                [shared](const http::Request& request) { return answer_stream(shared, request); });
  return http::Router::into_handler(std::move(router));
}

std::string stream_url_script(std::uint16_t port, const std::string& token) {
  return init::stream_url_script(http::base_url(port, token));
}

// Binding happens here, before setup, so that the port and token are known for init_script. Each
// failing bind step becomes an io error carrying the system's text; the bind and non-blocking
// steps also get a prefix.
Result<ipc::Plugin> init_stream_server() {
  http::BindResult bound = http::bind_loopback();
  if (bound.error) {
    switch (bound.error->step) {
      case http::BindStep::Bind:
        return AppError::io("Failed to bind stream server: " + bound.error->os_text);
      case http::BindStep::NonBlocking:
        return AppError::io("Failed to set stream server listener to non-blocking: " + bound.error->os_text);
      case http::BindStep::LocalAddress:
        return AppError::io(bound.error->os_text);
    }
  }
  const std::uint16_t port = bound.listener.port();
  // The same token goes into the page's base URL and, through setup, to the server.
  std::string token = http::random_token();
  ipc::Plugin plugin;
  plugin.name = PLUGIN_NAME;
  plugin.init_script = stream_url_script(port, token);
  // The hook runs once; std::function wants a copyable callable, so the listener sits behind a pointer.
  auto listener = std::make_shared<http::Listener>(std::move(bound.listener));
  plugin.setup = [listener, token](ipc::Host& host) { setup_stream_server_plugin(host, std::move(*listener), token); };
  return plugin;
}

void setup_stream_server_plugin(ipc::Host& host, http::Listener listener, std::string token) {
  auto moved = std::make_shared<http::Listener>(std::move(listener));
  // The spawned task uses the host after the hook has returned, so the host must outlive it.
  ipc::Host* handle = &host;
  runtime::spawn([handle, moved, token = std::move(token)]() mutable {
    run_stream_server(*handle, std::move(*moved), std::move(token));
  });
}

// A server that cannot start is only reported on standard error; the program goes on without
// streaming.
void run_stream_server(ipc::Host& host, http::Listener listener, std::string token) {
  const std::uint16_t port = listener.port();
  auto server = http::Server::start(http::server_executors(), std::move(listener), std::move(token),
                                    stream_router(db_track_lookup(host)));
  if (!server) {
    std::cerr << "Failed to convert stream server listener: " << server.error().payload() << std::endl;
    return;
  }
  std::printf("[stream_server] Audio stream server started on port %u\n", static_cast<unsigned>(port));
  // Flushed so that the line appears at once even when standard output is a pipe.
  std::fflush(stdout);
}

}  // namespace orvale::plugins::stream_server
