// The stream server against clients that misbehave (the checks are shared with the asset origin).
#include <gtest/gtest.h>

#include <filesystem>

#include "http/limits_checks.h"
#include "stream_server/support.h"

namespace orvale::plugins::stream_server {
namespace {

using namespace testing;
using http::testing::Origin;

struct StreamLimitsTest : ::testing::Test {
  ScratchDir dir;
  FakeLibrary library;
  Origin origin;
  void SetUp() override {
    library.add("song", dir.file("song.mp3", 1000));
    std::string big = (dir.path / "big.flac").string();
    { std::ofstream create(big); }
    std::filesystem::resize_file(big, 32 << 20);
    library.add("big", big);
    // The two targets name the ids added above, and the last value equals the big file's size.
    origin = Origin{[this] { return stream_router(library.lookup()); }, "/stream?track_id=song", "/stream?track_id=big",
                    32 << 20};
  }
};

// Each test passes the same origin to one shared check from http/limits_checks.h, and that call is
// the whole test.
TEST_F(StreamLimitsTest, IdleCrowdOfThreeThousand) { http::testing::check_idle_crowd(origin); }
TEST_F(StreamLimitsTest, ConnectionPastTheCapIsClosedAtOnce) { http::testing::check_connection_cap(origin); }
TEST_F(StreamLimitsTest, DribbledHead) { http::testing::check_dribbled_head(origin); }
TEST_F(StreamLimitsTest, IdleKeptAliveConnection) { http::testing::check_idle_keep_alive(origin); }
TEST_F(StreamLimitsTest, ResponseNeverRead) { http::testing::check_never_read(origin); }

}  // namespace
}  // namespace orvale::plugins::stream_server
