#include "libs/http/server.h"

#include "libs/http/file_response.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <csignal>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>

namespace orvale::http {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

// Requests on these origins carry no body worth keeping; a larger one ends the connection.
constexpr std::uint64_t kBodyLimit = 64 * 1024;
// One sendfile call (or one write of a body held in memory) moves at most this much, so one connection
// does not hog a worker thread.
constexpr std::size_t kSendfileSlice = 1 << 20;

void rethrow_fault(std::exception_ptr e) {
  // An exception escaping a connection task is a program fault: end the process, as everywhere else.
  if (e) std::rethrow_exception(e);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string serialize_header(beast_http::response<beast_http::empty_body>& message) {
  std::string out;
  beast_http::response_serializer<beast_http::empty_body> serializer{message};
  error_code ec;
  while (!serializer.is_done() && !ec) {
    serializer.next(ec, [&](error_code&, const auto& buffers) {
      std::size_t n = 0;
      for (auto b : boost::beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      serializer.consume(n);
    });
  }
  return out;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", made at most once a second per thread. Written by hand: strftime
// follows the program's locale, which the shell sets to the user's.
const std::string& http_date() {
  thread_local std::time_t last = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    text = buffer;
    last = now;
  }
  return text;
}

using Clock = std::chrono::steady_clock;

// One open connection as its loop's sweep sees it. Lives in the connection's coroutine frame and is
// touched only on its loop.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  // When the sweep closes the socket; max while the handler works on a request.
  Clock::time_point deadline = Clock::time_point::max();
  Connection* prev = nullptr;
  Connection* next = nullptr;

  void expire_in(std::chrono::milliseconds limit) { deadline = Clock::now() + limit; }
  void no_deadline() { deadline = Clock::time_point::max(); }
};

// Reads the body in FILE_CHUNK_SIZE pieces: the way when the kernel cannot splice this file.
awaitable<void> send_file_by_chunks(Connection& c, std::chrono::milliseconds send_timeout, const FileBody& body,
                                    std::uint64_t offset, std::uint64_t remaining, error_code& ec) {
  std::array<char, FILE_CHUNK_SIZE> chunk;
  while (remaining > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
    ssize_t n = ::pread(body.file.fd(), chunk.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Failed read, or the file shrank under us: the promised length cannot be kept.
      ec = n < 0 ? error_code(errno, boost::system::system_category()) : asio::error::make_error_code(asio::error::eof);
      co_return;
    }
    c.expire_in(send_timeout);
    co_await asio::async_write(c.socket, asio::buffer(chunk.data(), static_cast<std::size_t>(n)),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    offset += static_cast<std::uint64_t>(n);
    remaining -= static_cast<std::uint64_t>(n);
  }
}

// Sends the body from the page cache to the socket without copying it through user space, so memory
// per response stays nil whatever the file size. The send deadline counts from the last progress.
awaitable<void> send_file(Connection& c, std::chrono::milliseconds send_timeout, const FileBody& body, error_code& ec) {
  off_t offset = static_cast<off_t>(body.offset);
  std::uint64_t remaining = body.length;
  while (remaining > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kSendfileSlice));
    ssize_t n = ::sendfile(c.socket.native_handle(), body.file.fd(), &offset, want);
    if (n > 0) {
      remaining -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) {
      ec = asio::error::make_error_code(asio::error::eof);
      co_return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      c.expire_in(send_timeout);
      co_await c.socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      continue;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      co_await send_file_by_chunks(c, send_timeout, body, static_cast<std::uint64_t>(offset), remaining, ec);
      co_return;
    }
    ec = error_code(errno, boost::system::system_category());
    co_return;
  }
}

// Sends a body held in memory in slices, so the send deadline counts from the last progress, as for files.
awaitable<void> send_text(Connection& c, std::chrono::milliseconds send_timeout, std::string_view text,
                          error_code& ec) {
  while (!text.empty() && !ec) {
    const std::size_t n = std::min(text.size(), kSendfileSlice);
    c.expire_in(send_timeout);
    co_await asio::async_write(c.socket, asio::buffer(text.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    text.remove_prefix(n);
  }
}

awaitable<void> write_response(Connection& c, std::chrono::milliseconds send_timeout, Response& response, bool head,
                               unsigned version, bool keep_alive, error_code& ec) {
  beast_http::response<beast_http::empty_body> message{response.status, version};
  for (const auto& field : response.headers) message.insert(field.name_string(), field.value());
  const std::uint64_t length = response.file          ? response.file->length
                               : response.shared_body ? response.shared_body->size()
                                                      : response.body.size();
  if (message.find(beast_http::field::content_length) == message.end()) message.content_length(length);
  message.set(beast_http::field::date, http_date());
  message.keep_alive(keep_alive);
  const std::string header = serialize_header(message);

  c.expire_in(send_timeout);
  if (head || length == 0) {
    co_await asio::async_write(c.socket, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
  } else if (response.shared_body) {
    co_await asio::async_write(c.socket, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) co_await send_text(c, send_timeout, *response.shared_body, ec);
  } else if (!response.file) {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(response.body)};
    co_await asio::async_write(c.socket, buffers, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    // The header goes out on its own: corking it with MSG_MORE in front of sendfile was measured to
    // cost over a third of the throughput on loopback.
    co_await asio::async_write(c.socket, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) co_await send_file(c, send_timeout, *response.file, ec);
  }
}

class ServerImpl : public Server, public std::enable_shared_from_this<ServerImpl> {
 public:
  ServerImpl(std::vector<boost::asio::any_io_executor> executors, std::uint16_t port, std::string token,
             Handler handler, ServerLimits limits)
      : acceptor_(executors.front()),
        port_(port),
        token_(std::move(token)),
        expected_host_("127.0.0.1:" + std::to_string(port)),
        handler_(std::move(handler)),
        limits_(limits),
        max_connections_(limits.max_connections > 0 ? limits.max_connections : connection_cap()),
        sweep_interval_(sweep_interval(limits)) {
    for (auto& executor : executors) loops_.push_back(std::make_unique<Loop>(std::move(executor)));
  }

  std::uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  void stop() override {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      error_code ignored;
      self->acceptor_.close(ignored);
    });
  }

  error_code adopt(Listener& listener) {
    error_code ec;
    acceptor_.assign(tcp::v4(), listener.fd(), ec);
    if (!ec) listener.release();
    return ec;
  }

  // `self` keeps the server alive for as long as it accepts, whoever else holds it.
  awaitable<void> accept_loop(std::shared_ptr<ServerImpl> self) {
    for (;;) {
      error_code ec;
      // Each connection lives on the loop whose turn it is.
      Loop& loop = *loops_[next_++ % loops_.size()];
      tcp::socket socket =
          co_await acceptor_.async_accept(loop.executor, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        if (open_connections_.load(std::memory_order_relaxed) >= max_connections_) {
          // Over the cap: closed at once, so the program keeps its files for everything else.
          socket.close(ec);
          continue;
        }
        open_connections_.fetch_add(1, std::memory_order_relaxed);
        asio::co_spawn(loop.executor, serve_connection(self, loop, std::move(socket)), rethrow_fault);
        continue;
      }
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
      // Failures of the incoming connection alone are skipped; anything else (such as running out
      // of descriptors) gets a pause before the next try.
      if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::connection_refused) {
        continue;
      }
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::seconds(1));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

 private:
  // One event loop's share of the connections, and the timer that closes the ones past their
  // deadline. One coarse sweep per loop costs a clock read per phase of a request, where a timer per
  // connection and phase would cost a timer-queue update each; the timer runs only while the loop has
  // connections, so an idle program is not woken.
  struct Loop {
    explicit Loop(boost::asio::any_io_executor e) : executor(std::move(e)), sweep(executor) {}
    boost::asio::any_io_executor executor;
    asio::steady_timer sweep;
    bool sweeping = false;
    Connection* first = nullptr;
  };

  // A quarter of the shortest limit, between 10 ms and 1 s: a deadline is kept to within that.
  static Clock::duration sweep_interval(const ServerLimits& limits) {
    auto shortest = std::min({limits.request_head_timeout, limits.keep_alive_timeout, limits.send_timeout});
    return std::clamp<Clock::duration>(shortest / 4, std::chrono::milliseconds(10), std::chrono::seconds(1));
  }

  void link(Loop& loop, Connection& c) {
    c.next = loop.first;
    if (loop.first) loop.first->prev = &c;
    loop.first = &c;
    if (!loop.sweeping) arm_sweep(loop);
  }

  static void unlink(Loop& loop, Connection& c) {
    if (c.prev)
      c.prev->next = c.next;
    else
      loop.first = c.next;
    if (c.next) c.next->prev = c.prev;
    c.prev = c.next = nullptr;
  }

  void arm_sweep(Loop& loop) {
    loop.sweeping = true;
    loop.sweep.expires_after(sweep_interval_);
    loop.sweep.async_wait([self = shared_from_this(), &loop](error_code) {
      const auto now = Clock::now();
      for (Connection* c = loop.first; c != nullptr; c = c->next) {
        if (c->deadline > now) continue;
        // The connection's pending operation ends with an error, and its task closes up.
        error_code ignored;
        c->socket.close(ignored);
        c->no_deadline();
      }
      loop.sweeping = false;
      if (loop.first) self->arm_sweep(loop);
    });
  }

  awaitable<Response> answer(const beast_http::request<beast_http::string_body>& message) {
    auto hosts = message.count(beast_http::field::host);
    auto host = message.find(beast_http::field::host);
    if (hosts != 1 || host->value() != expected_host_) {
      co_return Response::empty(beast_http::status::forbidden);
    }
    std::string_view target(message.target().data(), message.target().size());
    std::size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    std::string_view query = mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
    // "/TOKEN/rest": the handler sees "/rest"; anything else is not ours.
    if (path.size() < token_.size() + 2 || path[0] != '/' || path[token_.size() + 1] != '/' ||
        !constant_time_equal(path.substr(1, token_.size()), token_)) {
      co_return Response::empty(beast_http::status::not_found);
    }
    Request request;
    request.method = message.method();
    request.method_text = std::string_view(message.method_string().data(), message.method_string().size());
    request.path = path.substr(token_.size() + 1);
    request.query = query;
    request.headers = &message.base();
    co_return co_await handler_(request);
  }

  // `self` keeps the server alive while any of its connections runs.
  awaitable<void> serve_connection(std::shared_ptr<ServerImpl> self, Loop& loop, tcp::socket socket) {
    Connection c(std::move(socket));
    link(loop, c);
    error_code ec;
    c.socket.set_option(tcp::no_delay(true), ec);
    c.socket.native_non_blocking(true, ec);
    boost::beast::flat_buffer buffer;
    // The first head counts from the connection's start.
    c.expire_in(limits_.request_head_timeout);
    for (bool first = true;; first = false) {
      if (!first && buffer.size() == 0) {
        // Kept alive: wait for the next request's first byte, then give its head the head limit.
        c.expire_in(limits_.keep_alive_timeout);
        co_await c.socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        c.expire_in(limits_.request_head_timeout);
      } else if (!first) {
        c.expire_in(limits_.request_head_timeout);
      }
      beast_http::request_parser<beast_http::string_body> parser;
      parser.body_limit(kBodyLimit);
      parser.header_limit(MAX_REQUEST_HEAD);
      co_await beast_http::async_read(c.socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec.category() == make_error_code(beast_http::error::end_of_stream).category() &&
            ec != beast_http::error::end_of_stream && ec != beast_http::error::partial_message) {
          // A malformed request: say so, then hang up.
          Response bad = Response::empty(beast_http::status::bad_request);
          error_code ignored;
          co_await write_response(c, limits_.send_timeout, bad, false, 11, false, ignored);
        }
        break;
      }
      c.no_deadline();
      const auto& message = parser.get();
      Response response = co_await answer(message);
      const bool keep_alive = message.keep_alive();
      co_await write_response(c, limits_.send_timeout, response, message.method() == beast_http::verb::head,
                              message.version(), keep_alive, ec);
      if (ec || !keep_alive) break;
    }
    unlink(loop, c);
    c.socket.shutdown(tcp::socket::shutdown_send, ec);
    c.socket.close(ec);
    open_connections_.fetch_sub(1, std::memory_order_relaxed);
  }

  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t next_ = 0;
  tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::string token_;
  std::string expected_host_;
  Handler handler_;
  ServerLimits limits_;
  std::size_t max_connections_;
  Clock::duration sweep_interval_;
  std::atomic<std::size_t> open_connections_{0};
};

}  // namespace

std::vector<boost::asio::any_io_executor> server_executors() {
  // An io_context whose pending handlers can be let go of before it is destroyed.
  struct Context : asio::io_context {
    Context() : asio::io_context(1) {}
    using asio::io_context::shutdown;
  };
  struct Loops {
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<std::thread> threads;
    std::vector<boost::asio::any_io_executor> executors;
    Loops() {
      unsigned count = std::max(2u, std::thread::hardware_concurrency());
      for (unsigned i = 0; i < count; ++i) {
        contexts.push_back(std::make_unique<Context>());
        executors.push_back(contexts.back()->get_executor());
      }
      for (auto& context : contexts) {
        threads.emplace_back([c = context.get()] {
          auto guard = asio::make_work_guard(*c);
          c->run();
        });
      }
    }
    // A server spans the loops: its acceptor is on the first, its connections and their sweep timers on
    // every one, and whichever pending handler goes last (a suspended connection, the sweep's wait)
    // releases the server and with it all of these. So every loop lets go of its handlers, which stops
    // and releases each server and closes its connections, before any loop is destroyed.
    ~Loops() {
      for (auto& context : contexts) context->stop();
      for (auto& thread : threads) thread.join();
      for (auto& context : contexts) context->shutdown();
    }
  };
  static Loops loops;
  return loops.executors;
}

Result<std::shared_ptr<Server>> Server::start(std::vector<boost::asio::any_io_executor> executors, Listener listener,
                                              std::string token, Handler handler, ServerLimits limits) {
  std::signal(SIGPIPE, SIG_IGN);
  auto first = executors.front();
  auto server =
      std::make_shared<ServerImpl>(std::move(executors), listener.port(), std::move(token), std::move(handler), limits);
  if (auto ec = server->adopt(listener)) return AppError::io(ec.message());
  asio::co_spawn(first, server->accept_loop(server), rethrow_fault);
  return std::shared_ptr<Server>(server);
}

Result<std::shared_ptr<Server>> Server::start(boost::asio::any_io_executor executor, Listener listener,
                                              std::string token, Handler handler, ServerLimits limits) {
  return start(std::vector<boost::asio::any_io_executor>{asio::make_strand(executor)}, std::move(listener),
               std::move(token), std::move(handler), limits);
}

}  // namespace orvale::http
