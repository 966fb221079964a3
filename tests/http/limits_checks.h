// The same checks of a loopback server's connection limits, run against each origin (the asset
// origin and the stream server): idle crowds, the connection cap, dribbled heads, idle kept-alive
// connections and responses never read. The limits are lowered through ServerLimits so that the
// tests need seconds, not minutes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "http/misbehaving_clients.h"
#include "http/test_client.h"
#include "libs/http/limits.h"

namespace orvale::http::testing {

// What the checks need of an origin: its handler, and targets (after the token) of a small file and
// of a file of `big_size` bytes, both answered 200.
struct Origin {
  std::function<Handler()> handler;
  std::string ordinary;
  std::string big;
  std::uint64_t big_size = 0;
};

// Waits up to `limit` for `condition`, checking every 20 ms; true when it held.
inline bool wait_for(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline ServerLimits limits_of(std::chrono::milliseconds head, std::chrono::milliseconds idle,
                              std::chrono::milliseconds send, std::size_t connections = 0) {
  ServerLimits limits;
  limits.request_head_timeout = head;
  limits.keep_alive_timeout = idle;
  limits.send_timeout = send;
  limits.max_connections = connections;
  return limits;
}

// 3,000 idle connections from another process against a program with a desktop's 1,024 open files:
// the server holds no more than its cap, an ordinary request is answered again within 30 s, and the
// idle connections are let go while their clients still hold them.
inline void check_idle_crowd(const Origin& origin) {
  constexpr int kCrowd = 3000;
  rlimit hard{};
  ::getrlimit(RLIMIT_NOFILE, &hard);
  if (hard.rlim_max < static_cast<rlim_t>(kCrowd + 100)) GTEST_SKIP() << "open-files hard limit too low for the crowd";
  SoftFileLimit desktop(1024);
  const std::size_t cap = connection_cap();
  EXPECT_EQ(cap, 128u);
  RunningServer server(origin.handler(), limits_of(1s, 1s, 1s));
  ASSERT_EQ(try_request(server.port, server.target(origin.ordinary)), 200);
  const int before = settled_descriptor_count();

  std::atomic<bool> sampling{true};
  std::atomic<int> peak{before};
  std::thread sampler([&] {
    while (sampling) {
      int now = open_descriptor_count();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(2ms);
    }
  });
  {
    IdleCrowd crowd(server.port, kCrowd, 120s);
    EXPECT_EQ(crowd.connected(), kCrowd);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((status = try_request(server.port, server.target(origin.ordinary))) == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200) << "no answer within 30 s of the crowd";
    // The crowd still holds all its ends; the server has closed its own (what is left is the pipe
    // that tells the crowd's process when to stop).
    EXPECT_TRUE(wait_for(20s, [&] { return open_descriptor_count() <= before + 1; }))
        << open_descriptor_count() << " descriptors, " << before << " before the crowd";
  }
  sampling = false;
  sampler.join();
  // Besides the capped connections: the crowd's pipe, the ordinary request's client socket and
  // file, a connection accepted only to be closed, and the two counters' own directory streams.
  EXPECT_LE(peak.load(), before + static_cast<int>(cap) + 5) << "before the crowd: " << before;
  EXPECT_LT(peak.load(), 1024);
}

// A connection past the cap is closed at once; the ones within it stay; a freed place serves again.
inline void check_connection_cap(const Origin& origin) {
  RunningServer server(origin.handler(), limits_of(60s, 60s, 60s, 4));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawClient>(server.port));
  RawClient fifth(server.port);
  EXPECT_TRUE(fifth.closed_within(10s)) << "the fifth connection was kept";
  for (auto& client : held) EXPECT_FALSE(client->closed_now());
  EXPECT_EQ(try_request(server.port, server.target(origin.ordinary), 2s), 0);
  held.front()->close();
  EXPECT_TRUE(wait_for(10s, [&] { return try_request(server.port, server.target(origin.ordinary)) == 200; }));
}

// A head sent a byte at a time, each byte well within any per-read limit, is cut off by the total
// head deadline long before it is complete; nothing is answered.
inline void check_dribbled_head(const Origin& origin) {
  RunningServer server(origin.handler(), limits_of(1s, 60s, 60s));
  RawClient client(server.port);
  std::string head = request_text(server.port, server.target(origin.ordinary));
  head.insert(head.size() - 2, "X-Pad: " + std::string(200, 'a') + "\r\n");
  std::size_t sent = 0;
  bool closed = false;
  std::string received;
  for (; sent < head.size() && !closed; ++sent) {
    // 20 bytes a second: the whole head would take over 15 s.
    closed = client.closed_within(50ms, &received) || !client.send_all(head.substr(sent, 1));
  }
  EXPECT_TRUE(closed) << "the whole head went through";
  EXPECT_LT(sent, head.size() / 2);
  EXPECT_EQ(received, "");
}

// A kept-alive connection in use stays open past the idle limit; left idle, the server closes it.
inline void check_idle_keep_alive(const Origin& origin) {
  RunningServer server(origin.handler(), limits_of(60s, 2s, 60s));
  RawClient client(server.port);
  for (int i = 0; i < 6; ++i) {  // 6 × 400 ms: longer than the idle limit in all
    ASSERT_TRUE(client.send_all(request_text(server.port, server.target(origin.ordinary)))) << i;
    std::string response = client.read_response(10s);
    ASSERT_TRUE(response.starts_with("HTTP/1.1 200")) << i;
    ASSERT_FALSE(client.closed_within(400ms)) << i;
  }
  EXPECT_TRUE(client.closed_within(10s)) << "an idle kept-alive connection stayed open";
}

// A response the client never reads is given up once it makes no progress for the send limit: the
// server lets go of the socket and the file, and the client finds the body cut short.
inline void check_never_read(const Origin& origin) {
  RunningServer server(origin.handler(), limits_of(60s, 60s, 1s));
  const int before = settled_descriptor_count();
  RawClient client(server.port, 4096);
  ASSERT_TRUE(client.send_all(request_text(server.port, server.target(origin.big))));
  // The client's socket, and the server's socket and file while it sends.
  EXPECT_TRUE(wait_for(10s, [&] { return open_descriptor_count() >= before + 3; }));
  EXPECT_TRUE(wait_for(20s, [&] { return open_descriptor_count() == before + 1; }))
      << open_descriptor_count() << " descriptors, " << before << " before";
  std::string received;
  EXPECT_TRUE(client.closed_within(20s, &received));
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200"));
  EXPECT_LT(received.size(), origin.big_size);
}

}  // namespace orvale::http::testing
