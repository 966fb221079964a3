// The asset origin against clients that misbehave, and the process-wide open-files limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "http/limits_checks.h"
#include "libs/http/asset_server.h"
#include "libs/http/form.h"

namespace orvale::http {
namespace {

using namespace testing;

// Each test gets its own scratch folder, a small song and a large file.
struct AssetLimitsTest : ::testing::Test {
  ScratchDir dir;
  Origin origin;
  void SetUp() override {
    auto scope = std::make_shared<AssetScope>(default_asset_extensions());
    std::string song = dir.file("song.mp3", 1000);
    std::string big = (dir.path / "big.flac").string();
    { std::ofstream create(big); }
    // Resized rather than written: 32 << 20 is 33,554,432 bytes, too many for a client that never
    // reads to take in.
    std::filesystem::resize_file(big, 32 << 20);
    // The factory captures one scope, so each server gets its own handler but all share the same
    // admitted files.
    origin = Origin{[scope] { return asset_handler(scope); }, "/" + percent_encode(song), "/" + percent_encode(big),
                    32 << 20};
  }
};

TEST_F(AssetLimitsTest, IdleCrowdOfThreeThousand) { check_idle_crowd(origin); }
TEST_F(AssetLimitsTest, ConnectionPastTheCapIsClosedAtOnce) { check_connection_cap(origin); }
TEST_F(AssetLimitsTest, DribbledHead) { check_dribbled_head(origin); }
TEST_F(AssetLimitsTest, IdleKeptAliveConnection) { check_idle_keep_alive(origin); }
TEST_F(AssetLimitsTest, ResponseNeverRead) { check_never_read(origin); }

TEST(OpenFilesLimitTest, SoftLimitRaisedToTheHardOneAndTheCapFollowsIt) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max < 1024) GTEST_SKIP() << "hard limit below 1,024";
  {
    SoftFileLimit low(512);
    // With 512 files, 512 / 8 = 64.
    EXPECT_EQ(connection_cap(), 64u);  // an eighth of the files
  }
  {
    SoftFileLimit low(1024);
    // Raising the soft limit to the hard one returns the new limit, and the cap is then recomputed
    // from it.
    const std::uint64_t raised = raise_open_files_limit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
    EXPECT_EQ(raised, static_cast<std::uint64_t>(original.rlim_max));
    // The cap is one eighth of the files, never above MAX_CONNECTIONS.
    EXPECT_EQ(connection_cap(), std::min<std::size_t>(MAX_CONNECTIONS, original.rlim_max / 8));
  }
}

}  // namespace
}  // namespace orvale::http
