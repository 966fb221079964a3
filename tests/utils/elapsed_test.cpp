/*
 * Tests format_elapsed, which writes a duration with two decimals in ns, µs, ms or s. It also
 * tests log_elapsed, which logs a Timing's label and elapsed time at Info through a replaceable
 * sink that the fixture captures.
 */
#include "libs/utils/elapsed.h"

#include <gtest/gtest.h>

#include <regex>

#include "libs/log/log.h"

namespace orvale::utils {
namespace {

using std::chrono::nanoseconds;

TEST(ElapsedTextTest, UnitAndRounding) {
  struct Case {
    long long ns;
    std::string text;
  };
  // The unit is picked before rounding: 999'996'000 ns is 999.996 ms, so it prints "1000.00ms",
  // not "1.00s". A third decimal of 5 rounds up, so 1.005 ms gives "1.01ms". Seconds is the
  // largest unit, so an hour prints as 3600.00s.
  const std::vector<Case> cases = {
      {1'234'500'000, "1.23s"},
      {1'235'000'000, "1.24s"},
      {999'996'000, "1000.00ms"},
      {9'999'900'000, "10.00s"},
      {7, "7.00ns"},
      {0, "0.00ns"},
      {999, "999.00ns"},
      {1'000, "1.00\u00B5s"},
      {12'500, "12.50\u00B5s"},
      {999'995, "1000.00\u00B5s"},
      {456'789'000, "456.79ms"},
      {1'004'999, "1.00ms"},
      {1'005'000, "1.01ms"},
      {3'600'000'000'000, "3600.00s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(nanoseconds(c.ns)), c.text) << c.ns;
}

struct Line {
  log::Level level;
  std::string target, message;
};

class LogElapsedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      lines_.push_back({level, std::string(target), std::string(message)});
    });
  }
  void TearDown() override {
    // Restoring the sink and the level keeps later tests from writing into this fixture's lines_.
    log::set_sink(previous_);
    log::set_max_level(log::Level::Info);
  }
  log::Sink previous_;
  std::vector<Line> lines_;
};

TEST_F(LogElapsedTest, WritesLabelAndElapsedAtInfo) {
  // The start is 1.5 s in the past; the regex allows 1.50 to 1.99 s because time passes before the
  // log call.
  const Timing timing{"Scanned all id3 tags", std::chrono::steady_clock::now() - std::chrono::milliseconds(1500)};
  log_elapsed(timing);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].level, log::Level::Info);
  EXPECT_EQ(lines_[0].target, "orvale::libs::utils");
  EXPECT_TRUE(std::regex_match(lines_[0].message, std::regex(R"(Scanned all id3 tags \(1\.[5-9]\ds\))")))
      << lines_[0].message;
  EXPECT_EQ(timing.label, "Scanned all id3 tags");
}

TEST_F(LogElapsedTest, SilentBelowInfo) {
  // With Warn as the maximum level, the Info line is dropped before it reaches the sink.
  log::set_max_level(log::Level::Warn);
  log_elapsed(Timing{"Inserted tracks"});
  EXPECT_TRUE(lines_.empty());
}

}  // namespace
}  // namespace orvale::utils
