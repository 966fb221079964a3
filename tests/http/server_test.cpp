/*
 * Tests the loopback HTTP server end to end through a router whose two routes both use one echo
 * handler, which answers with the request's path and query as plain text. Each test starts a
 * RunningServer on a fresh port with a random token. It then talks to the server either through
 * the blocking Beast client fetch or through raw_exchange, which sends bytes exactly as given and
 * reads until the connection ends. The cases cover routing by exact path and method, the token
 * prefix and Host checks, keep-alive, malformed requests and the size bound on request heads.
 */
#include <gtest/gtest.h>

#include "http/test_client.h"
#include "libs/http/router.h"

namespace orvale::http {
namespace {

using namespace testing;
using boost::asio::awaitable;

// The path seen here no longer carries the token prefix: a target of s.target("/echo?a=1") echoes
// "/echo?a=1". With no query the body still ends in "?", so "/echo" echoes "/echo?".
awaitable<Response> echo(const Request& request) {
  co_return Response::text(beast_http::status::ok, "text/plain",
                           std::string(request.path) + "?" + std::string(request.query));
}

Handler routes() {
  auto router = std::make_shared<Router>();
  // A GET route also answers HEAD: the 405 cases for /echo carry an Allow header of "GET,HEAD",
  // while the POST-only /submit lists just "POST".
  router->route("/echo", beast_http::verb::get, echo);
  router->route("/submit", beast_http::verb::post, echo);
  return Router::into_handler(router);
}

TEST(ServerTest, RoutesByExactPathAndMethod) {
  RunningServer s(routes());
  struct Case {
    beast_http::verb method;
    std::string target;
    int status;
    std::string allow;
    std::string body;
  };
  const std::vector<Case> cases = {
      {beast_http::verb::get, "/echo?a=1", 200, "<none>", "/echo?a=1"},
      {beast_http::verb::get, "/echo", 200, "<none>", "/echo?"},
      {beast_http::verb::head, "/echo?a=1", 200, "<none>", ""},
      {beast_http::verb::post, "/echo", 405, "GET,HEAD", ""},
      {beast_http::verb::delete_, "/echo", 405, "GET,HEAD", ""},
      {beast_http::verb::get, "/submit", 405, "POST", ""},
      {beast_http::verb::get, "/echo/", 404, "<none>", ""},
      {beast_http::verb::get, "/", 404, "<none>", ""},
      {beast_http::verb::get, "/Echo", 404, "<none>", ""},
  };
  for (const auto& c : cases) {
    Reply r = fetch(s.port, c.method, s.target(c.target));
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("allow"), c.allow) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    // No answer, whatever its status, carries a CORS header.
    EXPECT_FALSE(r.has("access-control-allow-origin"));
  }
  // HEAD keeps the GET answer's headers, content-length included.
  EXPECT_EQ(fetch(s.port, beast_http::verb::head, s.target("/echo?a=1")).header("content-length"), "9");
}

TEST(ServerTest, TokenAndHostGuardTheOrigin) {
  RunningServer s(routes());
  const std::string port = std::to_string(s.port);
  struct Case {
    std::string target;
    std::string host;
    int status;
  };
  const std::vector<Case> cases = {
      {s.target("/echo"), "127.0.0.1:" + port, 200},
      {"/echo", "127.0.0.1:" + port, 404},
      {"/" + s.token, "127.0.0.1:" + port, 404},
      {"/" + s.token + "x/echo", "127.0.0.1:" + port, 404},
      {"/" + std::string(s.token.size(), '0') + "/echo", "127.0.0.1:" + port, 404},
      {s.target("/echo"), "localhost:" + port, 403},
      {s.target("/echo"), "127.0.0.1", 403},
      {s.target("/echo"), "127.0.0.1:1", 403},
      {s.target("/echo"), "evil.example:" + port, 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch(s.port, beast_http::verb::get, c.target, {}, c.host).status, c.status) << c.target << " " << c.host;
  }
}

// Raw bytes in, raw bytes out, for what a well-behaved client cannot send.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  // Reads until any error, whether end of stream or a reset, so it returns only once the server
  // closes; each request sent here therefore ends with Connection: close.
  for (;;) {
    std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
    // The error is dropped, so a reset looks the same as a normal close and can leave out empty.
    if (ec) break;
    out.append(buf, n);
  }
  return out;
}

TEST(ServerTest, KeepAliveMissingOrRepeatedHostAndMalformedRequests) {
  RunningServer s(routes());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port) + "\r\n";
  // Two requests on one connection, answered in order.
  std::string both =
      raw_exchange(s.port, "GET " + s.target("/echo?1") + " HTTP/1.1\r\n" + host + "\r\n" + "GET " +
                               s.target("/echo?2") + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  // Both echoes appear, and the find comparison shows the first request was answered before the
  // second on the one connection.
  EXPECT_NE(both.find("/echo?1"), std::string::npos);
  EXPECT_NE(both.find("/echo?2"), std::string::npos);
  EXPECT_LT(both.find("/echo?1"), both.find("/echo?2"));

  // A request without Host is refused with 403, and so is one with Host given twice; the first 12
  // bytes are the status line up to the code.
  EXPECT_EQ(raw_exchange(s.port, "GET " + s.target("/echo") + " HTTP/1.1\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 403");
  EXPECT_EQ(
      raw_exchange(s.port, "GET " + s.target("/echo") + " HTTP/1.1\r\n" + host + host + "Connection: close\r\n\r\n")
          .substr(0, 12),
      "HTTP/1.1 403");
  // A line that is not an HTTP request gets 400.
  EXPECT_EQ(raw_exchange(s.port, "NOT A REQUEST\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  // The server goes on answering.
  EXPECT_EQ(get(s.port, s.target("/echo")).status, 200);
}

// A request head as large as the longest legal path, percent-encoded, makes (a target of 12,285
// bytes plus the web view's headers) is read; past the bound the request is refused and the server
// goes on.
TEST(ServerTest, HeadsUpToTheBoundAreRead) {
  RunningServer s(routes());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port) + "\r\n";
  struct Case {
    const char* name;
    std::size_t query;   // bytes of query text in the target
    std::size_t header;  // bytes of one more header's value
    const char* status;
  };
  // A query of 3 * LONGEST_PATH bytes stands for the longest path with every byte percent-encoded
  // as three characters. A query or header of MAX_REQUEST_HEAD bytes alone pushes the head past
  // the bound, since the rest of the head is added on top.
  const std::vector<Case> cases = {
      {"short", 10, 0, "HTTP/1.1 200"},
      {"over Beast's default of 8 KiB", 9'000, 0, "HTTP/1.1 200"},
      {"the longest path encoded, with 4 KiB of headers", 3 * LONGEST_PATH, 4'096, "HTTP/1.1 200"},
      {"past the bound in the target", MAX_REQUEST_HEAD, 0, "HTTP/1.1 400"},
      {"past the bound in the headers", 10, MAX_REQUEST_HEAD, "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string query(c.query, 'q');
    // A header size of 0 means no extra header line at all.
    const std::string extra = c.header ? "X-Padding: " + std::string(c.header, 'p') + "\r\n" : "";
    const std::string reply = raw_exchange(
        s.port, "GET " + s.target("/echo?" + query) + " HTTP/1.1\r\n" + host + extra + "Connection: close\r\n\r\n");
    if (std::string_view(c.status) == "HTTP/1.1 200") {
      EXPECT_EQ(reply.substr(0, 12), c.status);
      // The body must end with the full query, so the whole target reached the handler
      // unshortened.
      EXPECT_TRUE(reply.ends_with("/echo?" + query));
    } else {
      // Refused with the rest of the request unread: the close may reset the connection before
      // the client reads the answer.
      EXPECT_TRUE(reply.empty() || reply.starts_with(c.status)) << reply.substr(0, 12);
    }
  }
  // After the refused heads the server still serves new connections.
  EXPECT_EQ(get(s.port, s.target("/echo")).status, 200);
}

}  // namespace
}  // namespace orvale::http
