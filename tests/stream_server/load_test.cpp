// Load and faults: many concurrent range requests and dropped connections while a long database job
// holds the queue. Loopback only, bounded in count; the server must keep answering and leak nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <thread>

#include "libs/database/db_state.h"
#include "stream_server/support.h"
#include "support/fake_host.h"

namespace orvale::plugins::stream_server {
namespace {

using namespace testing;
using boost::asio::ip::tcp;
using orvale::testing::FakeHost;

// Sends a request and hangs up without reading; `reset` makes the close an RST.
void drop_after_request(std::uint16_t port, const std::string& target, bool reset, std::size_t read_first = 0) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  if (read_first > 0) {
    std::vector<char> buf(read_first);
    boost::asio::read(socket, boost::asio::buffer(buf));
  }
  if (reset) socket.set_option(boost::asio::socket_base::linger(true, 0));
  socket.close();
}

TEST(StreamLoadTest, ConcurrentRangesAndDroppedConnectionsBehindALongDatabaseJob) {
  ScratchDir dir;
  const std::size_t size = 4 << 20;
  const std::string big = dir.file("big.flac", size);
  FakeHost host;
  auto state = database::DBState::open(dir.path / "orvale.db");
  ASSERT_TRUE(state.ok());
  Track t;
  t.id = "big";
  t.path = big;
  ASSERT_TRUE((*state)->submit([&](database::DB& db) { return db.insert_tracks({t}); }).get().ok());
  host.registry.manage(*state);
  RunningServer server(stream_router(db_track_lookup(host)));
  const std::string target = stream_target(server, "big");
  ASSERT_EQ(get(server.port, target, {{"range", "bytes=0-0"}}).status, 206);
  // The warm-up connection's server end closes asynchronously: count once the number holds still.
  int descriptors_before = open_descriptor_count();
  for (int same = 0, i = 0; same < 5 && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int now = open_descriptor_count();
    same = now == descriptors_before ? same + 1 : 0;
    descriptors_before = now;
  }

  // A long job (a scan, say) holds the database queue until the test lets it go.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  (*state)->post([&](database::DB&) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return released; });
  });

  constexpr int kClients = 48, kRequestsEach = 4, kDropped = 32;
  std::atomic<int> answered{0}, wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kRequestsEach; ++i) {
        const std::size_t start = (static_cast<std::size_t>(c) * 7919 + i * 65536) % (size - 65536);
        Reply r = get(server.port, target,
                      {{"range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + 65535)}});
        if (r.status != 206 || r.body != pattern(start, 65536)) ++wrong;
        ++answered;
      }
    });
  }
  // Requests whose client is gone by the time the lookup comes back.
  for (int i = 0; i < kDropped; ++i) drop_after_request(server.port, target, i % 2 == 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answered.load(), 0) << "answered while the database queue was held";

  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered.load(), kClients * kRequestsEach);
  EXPECT_EQ(wrong.load(), 0);

  // Clients that drop the connection in the middle of the file, as the audio element does on a seek.
  std::vector<std::thread> droppers;
  for (int i = 0; i < 16; ++i) {
    droppers.emplace_back([&, i] { drop_after_request(server.port, target, i % 2 == 0, 64 * 1024); });
  }
  for (auto& d : droppers) d.join();

  Reply after = get(server.port, target, {{"range", "bytes=-16"}});
  EXPECT_EQ(after.status, 206);
  EXPECT_EQ(after.body, pattern(size - 16, 16));

  // The server closes its ends asynchronously; give it a moment, then count.
  int descriptors_after = open_descriptor_count();
  for (int i = 0; i < 100 && descriptors_after != descriptors_before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    descriptors_after = open_descriptor_count();
  }
  EXPECT_EQ(descriptors_after, descriptors_before);
}

}  // namespace
}  // namespace orvale::plugins::stream_server
