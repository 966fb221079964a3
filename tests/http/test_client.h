// Test helpers for the loopback HTTP servers: a blocking Beast client, a server on the async
// runtime, a scratch folder and the process's open-descriptor count.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/http/listener.h"
#include "libs/http/server.h"

namespace orvale::http::testing {

namespace bhttp = boost::beast::http;

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string body;

  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return "<none>";
  }
  bool has(const std::string& name) const { return header(name) != "<none>"; }
};

// One request on a fresh connection. `host` empty: "127.0.0.1:PORT".
inline Reply fetch(std::uint16_t port, bhttp::verb method, const std::string& target,
                   const std::map<std::string, std::string>& headers = {}, std::string host = {}) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  bhttp::request<bhttp::string_body> req{method, target, 11};
  req.set(bhttp::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  for (const auto& [n, v] : headers) req.set(n, v);
  req.keep_alive(false);
  bhttp::write(socket, req);
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.skip(method == bhttp::verb::head);
  bhttp::read(socket, buffer, parser);
  Reply reply;
  auto& res = parser.get();
  reply.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers.emplace_back(name, std::string(f.value()));
  }
  reply.body = res.body();
  return reply;
}

inline Reply get(std::uint16_t port, const std::string& target,
                 const std::map<std::string, std::string>& headers = {}) {
  return fetch(port, bhttp::verb::get, target, headers);
}

// A server on the loopback servers' event loops for the length of a test.
struct RunningServer {
  std::shared_ptr<Server> server;
  std::uint16_t port = 0;
  std::string token;
  std::string base;  // "http://127.0.0.1:PORT/TOKEN"

  explicit RunningServer(Handler handler, ServerLimits limits = {}) {
    auto bound = bind_loopback();
    if (bound.error) throw std::runtime_error("bind failed: " + bound.error->os_text);
    port = bound.listener.port();
    token = random_token();
    auto started = Server::start(server_executors(), std::move(bound.listener), token, std::move(handler), limits);
    if (!started) throw std::runtime_error("start failed: " + started.error().payload());
    server = *started;
    base = server->base_url();
  }
  ~RunningServer() { server->stop(); }
  // "/TOKEN" + rest, the target of a request on this origin.
  std::string target(const std::string& rest) const { return "/" + token + rest; }
};

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvale-http-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // A file of `size` bytes whose byte i is i % 251, so every range has distinct contents.
  std::string file(const std::string& name, std::size_t size) const {
    auto p = path / name;
    std::ofstream out(p, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
    return p.string();
  }
};

inline std::string pattern(std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) out += static_cast<char>(i % 251);
  return out;
}

inline int open_descriptor_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (auto* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory stream itself
}

// The descriptor count once it has held still for a while: servers close their ends asynchronously.
inline int settled_descriptor_count() {
  int count = open_descriptor_count();
  for (int same = 0, i = 0; same < 5 && i < 200; ++i) {
    ::usleep(20'000);
    int now = open_descriptor_count();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// The headers without `date`, which may differ between two otherwise equal answers.
inline std::vector<std::pair<std::string, std::string>> without_date(const Reply& reply) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : reply.headers)
    if (h.first != "date") out.push_back(h);
  return out;
}

}  // namespace orvale::http::testing
