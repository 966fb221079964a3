// The plugin as start-up registers it: bound listener, injected script, setup hook, and the lookup
// through the library store.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "libs/database/db_state.h"
#include "stream_server/support.h"
#include "support/fake_host.h"

namespace orvale::plugins::stream_server {
namespace {

using namespace testing;
using orvale::testing::FakeHost;

Track track(const std::string& id, const std::string& path) {
  Track t;
  t.id = id;
  t.path = path;
  return t;
}

TEST(StreamPluginTest, ServesStoredTracksOnceTheStoreIsOpen) {
  auto plugin = init_stream_server();
  ASSERT_TRUE(plugin.ok()) << plugin.error().display();
  EXPECT_EQ(plugin->name, "stream-server");
  EXPECT_TRUE(plugin->commands.empty());
  ASSERT_TRUE(plugin->init_script.has_value());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      *plugin->init_script, m,
      std::regex(R"re(window\.__PELLORY_STREAM_SERVER_URL = "(http://127\.0\.0\.1:(\d+)/[0-9a-f]{32})";)re")))
      << *plugin->init_script;
  const std::string base = m[1];
  const auto port = static_cast<std::uint16_t>(std::stoi(m[2]));
  const std::string prefix = base.substr(base.find('/', 7));

  static FakeHost host;  // the server task keeps a reference for the rest of the process
  plugin->setup(host);

  ScratchDir dir;
  const std::string stored = dir.file("stored.wav", 300);
  const std::string queued_only = dir.file("queued.wav", 300);
  // Before the store is managed: 500 with an empty body, and the server goes on.
  Reply early = get(port, prefix + "/stream?track_id=a");
  EXPECT_EQ(early.status, 500);
  EXPECT_EQ(early.body, "");

  auto state = database::DBState::open(dir.path / "orvale.db");
  ASSERT_TRUE(state.ok()) << state.error().display();
  ASSERT_TRUE((*state)->submit([&](database::DB& db) { return db.insert_tracks({track("a", stored)}); }).get().ok());
  host.registry.manage(*state);

  Reply served = get(port, prefix + "/stream?track_id=a", {{"range", "bytes=10-19"}});
  EXPECT_EQ(served.status, 206);
  EXPECT_EQ(served.header("content-type"), "audio/wav");
  EXPECT_EQ(served.body, pattern(10, 10));
  // A file that is not a library track is never served, even when it exists.
  EXPECT_EQ(get(port, prefix + "/stream?track_id=" + http::percent_encode(queued_only)).status, 404);
  EXPECT_EQ(get(port, prefix + "/stream?track_id=b").status, 404);

  // Answers follow the store as it changes, request after request, even requests queued right before
  // and right after the change, taken by the database thread in one go.
  auto request_a = [&] {
    return std::async(std::launch::async, [&] { return get(port, prefix + "/stream?track_id=a"); });
  };
  // Waits until `n` jobs wait behind the gate: the lookups are queued once their requests were read.
  auto queued = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((*state)->queued() != n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ((*state)->queued(), n);
  };
  std::promise<void> gate;
  (*state)->post([&](database::DB&) { gate.get_future().wait(); });
  queued(0);  // the gate is running
  auto before_removal = request_a();
  queued(1);
  (*state)->post([](database::DB& db) { ASSERT_TRUE(db.remove_tracks({"a"}).ok()); });
  auto behind_removal = request_a();
  queued(3);
  gate.set_value();
  EXPECT_EQ(before_removal.get().status, 200);
  EXPECT_EQ(behind_removal.get().status, 404);
  EXPECT_EQ(get(port, prefix + "/stream?track_id=a").status, 404);
  const std::string moved = dir.file("moved.wav", 300);
  ASSERT_TRUE((*state)->submit([&](database::DB& db) { return db.insert_tracks({track("a", moved)}); }).get().ok());
  std::filesystem::remove(stored);
  EXPECT_EQ(get(port, prefix + "/stream?track_id=a").status, 200);
}

TEST(StreamPluginTest, EachStartGetsItsOwnPortAndToken) {
  auto first = init_stream_server();
  auto second = init_stream_server();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first->init_script, *second->init_script);
}

// During the program's end the database thread ends while the store is still managed: a request that
// arrives then is answered like one before the store opened, not left waiting until the process ends.
TEST(StreamPluginTest, ARequestAfterTheDatabaseThreadEndedIsAnswered) {
  ScratchDir dir;
  const std::string stored = dir.file("stored.wav", 300);
  FakeHost host;
  auto state = database::DBState::open(dir.path / "orvale.db");
  ASSERT_TRUE(state.ok()) << state.error().display();
  ASSERT_TRUE((*state)->submit([&](database::DB& db) { return db.insert_tracks({track("a", stored)}); }).get().ok());
  host.registry.manage(*state);
  RunningServer server(stream_router(db_track_lookup(host)));
  ASSERT_EQ(get(server.port, stream_target(server, "a")).status, 200);

  (*state)->shut_down();
  // The lookup itself answers at once (it used to be dropped with its job, unanswered)...
  std::optional<TrackPathLookup> answer;
  db_track_lookup(host)("a", [&](TrackPathLookup result) { answer = std::move(result); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->outcome, TrackPathLookup::Outcome::StoreNotReady);
  // ...and so does the connection.
  Reply late = get(server.port, stream_target(server, "a"));
  EXPECT_EQ(late.status, 500);
  EXPECT_EQ(late.body, "");
}

}  // namespace
}  // namespace orvale::plugins::stream_server
