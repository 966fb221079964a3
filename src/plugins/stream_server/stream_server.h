// The audio stream server: library tracks by id over loopback HTTP with byte ranges, for the page's
// audio element. Start-up binds the listener (init_stream_server) and registers the `stream-server`
// plugin it returns last; the plugin's setup hook starts the server on the async runtime.
//
// The page's base URL is "http://127.0.0.1:PORT/TOKEN" with a random per-run token, so that no other
// local program or web page can read the library through it; the page appends
// "/stream?track_id=" and the URI-encoded id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "libs/error/app_error.h"
#include "libs/http/file_response.h"
#include "libs/http/listener.h"
#include "libs/http/range.h"
#include "libs/http/router.h"
#include "libs/ipc/host.h"
#include "libs/ipc/plugin.h"

namespace orvale::plugins::stream_server {

inline constexpr const char* PLUGIN_NAME = "stream-server";
// The largest piece in which a body is read from the file when it is read at all (the server
// normally hands the file to the kernel, which copies it to the socket without reading it into memory).
inline constexpr std::size_t STREAM_CHUNK_SIZE = http::FILE_CHUNK_SIZE;

struct StreamQuery {
  std::string track_id;
};

// The library store's answer for one track id.
struct TrackPathLookup {
  enum class Outcome { Found, NoTrack, StoreNotReady, StoreFailed };
  Outcome outcome = Outcome::NoTrack;
  std::string path;  // when Found
};

// Looks a track's path up and calls `done` once with the answer, from any thread, later or at once.
using TrackLookup = std::function<void(std::string track_id, std::function<void(TrackPathLookup)> done)>;

// The lookup through the library store: StoreNotReady while DBState is not managed yet; otherwise the
// request takes the database in its turn (so it waits behind a running scan or command), on its own
// thread when the database is idle.
TrackLookup db_track_lookup(ipc::Host& host);

// The query record of a query string, or the 400 answer ("Failed to deserialize query string: ...")
// for a missing or repeated `track_id`.
struct ParsedQuery {
  std::optional<StreamQuery> query;
  std::string error;
};
ParsedQuery parse_stream_query(std::string_view query_string);

// The handler of GET /stream. Besides the stored path's extension, the file actually opened (a link's
// target) must have an audio extension, else 404; an `if-range` makes it send the whole file.
boost::asio::awaitable<http::Response> stream_track(const TrackLookup& lookup, const StreamQuery& query,
                                                    const http::Request& request);

// The stream origin's one route, GET (and HEAD) "/stream", over `lookup`.
http::Handler stream_router(TrackLookup lookup);

// Binds the listener and builds the plugin. Failures carry the message start-up writes to standard
// error before it ends the process: "Failed to bind stream server: ...", "Failed to set stream server
// listener to non-blocking: ..." or the system's text alone.
Result<ipc::Plugin> init_stream_server();

// The plugin's setup hook: starts the server task and returns at once.
void setup_stream_server_plugin(ipc::Host& host, http::Listener listener, std::string token);

// The server task: takes the listener over on the async runtime, prints
// "[stream_server] Audio stream server started on port N" and serves until the process ends. When the
// runtime cannot take the socket, writes "Failed to convert stream server listener: ..." to standard
// error and gives up; the program goes on without the server.
void run_stream_server(ipc::Host& host, http::Listener listener, std::string token);

// "window.__PELLORY_STREAM_SERVER_URL = \"http://127.0.0.1:PORT/TOKEN\";"
std::string stream_url_script(std::uint16_t port, const std::string& token);

}  // namespace orvale::plugins::stream_server
