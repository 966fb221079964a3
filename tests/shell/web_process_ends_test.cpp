// When the shell loads a page again after its web process ended, and when it gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/web_process_ends.h"

namespace orvale::shell {
namespace {

TEST(WebProcessEnds, ThePageIsLoadedAgainUnlessItEndsThreeTimesWithinAMinute) {
  struct Case {
    const char* name;
    std::vector<int> seconds;  // when the ends come
    std::vector<bool> reload;  // the answer to each
  } cases[] = {
      {"one end", {0}, {true}},
      {"two quick ends", {0, 1}, {true, true}},
      {"three quick ends", {0, 1, 2}, {true, true, false}},
      {"the third just inside the minute", {0, 30, 59}, {true, true, false}},
      {"the first has left the minute", {0, 30, 60}, {true, true, true}},
      {"ends now and then, for ever", {0, 40, 80, 120, 160, 200}, {true, true, true, true, true, true}},
      {"a quick run after quiet times", {0, 100, 200, 201, 202}, {true, true, true, true, false}},
      {"given up stays given up", {0, 1, 2, 3600}, {true, true, false, false}},
  };
  const auto start = WebProcessEnds::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    WebProcessEnds ends;
    std::vector<bool> got;
    for (int s : c.seconds) got.push_back(ends.reload_after_end(start + std::chrono::seconds(s)));
    EXPECT_EQ(got, c.reload) << c.name;
    EXPECT_EQ(ends.given_up(), !c.reload.back()) << c.name;
  }
}

// Each (re)load of a page that never comes back ends one bound (and a look or two) later: those ends too must reach the
// limit within the minute, or such a page would be loaded again for ever instead of showing the failure.
TEST(WebProcessEnds, APageThatNeverComesBackIsGivenUpForTheFailureText) {
  const auto start = WebProcessEnds::Clock::time_point{} + std::chrono::hours(1);
  WebProcessEnds ends;
  std::vector<bool> got;
  const auto bound = utils::ProgressWatch::kStillFor + 2 * utils::ProgressWatch::kLongestCounted;
  for (int i = 0; i < WebProcessEnds::kLimit; ++i) got.push_back(ends.reload_after_end(start + i * bound));
  EXPECT_EQ(got, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(web_process_failure_text(ends.recent(), not_ready_reason()),
            "x_x + Error: the page's web process ended 3 times within 60 seconds (last: its page did not come back and "
            "it made no progress for 15 seconds)");
}

}  // namespace
}  // namespace orvale::shell
