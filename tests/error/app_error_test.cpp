/*
 * Checks the two text forms each AppError factory produces: display() is the message for users,
 * and debug() names the variant with its payload quoted and escaped as a string literal. For
 * example, a backslash in a path is doubled and a newline becomes \n. The second test checks that
 * error_to_ipc_string gives the display text as a JSON string, with quotes escaped.
 */
#include "libs/error/app_error.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

// One table row: an error with the exact strings expected from display() and debug().
struct ErrorCase {
  AppError error;
  std::string display;
  std::string debug;
};

TEST(AppErrorTest, DisplayAndDebugForms) {
  // In the io case, display shows the first argument while debug wraps the second, so the two
  // forms can carry different text. Database displays its bare message but debug quotes it.
  const std::vector<ErrorCase> cases = {
      {AppError::playlist_not_found(), "Playlist not found", "PlaylistNotFound"},
      {AppError::id_generation(R"(C:\Music\a.mp3)"), R"(Failed to generate ID for path: C:\Music\a.mp3)",
       R"(IDGeneration("C:\\Music\\a.mp3"))"},
      {AppError::id3_no_tags("/music/a \"b\".mp3"), "Failed to find ID3 tags for path: /music/a \"b\".mp3",
       R"(ID3NoTags("/music/a \"b\".mp3"))"},
      {AppError::no_sleep(AppError::NoSleepKind::Create), "Could not create a PowerRequest", "NoSleep(CreateRequest)"},
      {AppError::no_sleep(AppError::NoSleepKind::Prevent, 1),
       "Could not prevent power save mode for option POWER_REQUEST_TYPE(1)",
       "NoSleep(PreventSleep(POWER_REQUEST_TYPE(1)))"},
      {AppError::no_sleep(AppError::NoSleepKind::Clear, 1),
       "Could not clear power save mode for option POWER_REQUEST_TYPE(1)",
       "NoSleep(ClearSleep(POWER_REQUEST_TYPE(1)))"},
      {AppError::config("poisoned\n"), "An error occurred while manipulating the config: poisoned\n",
       R"(Config("poisoned\n"))"},
      {AppError::database("no such table: tracks"), "no such table: tracks", R"(Database("no such table: tracks"))"},
      {AppError::io("Permission denied", "Os { code: 13 }"), "Permission denied", "IO(Os { code: 13 })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(AppErrorTest, IpcStringIsJsonTextOfDisplay) {
  EXPECT_EQ(error_to_ipc_string(AppError::playlist_not_found()), "\"Playlist not found\"");
  EXPECT_EQ(error_to_ipc_string(AppError::id3_no_tags("a\"b")), R"("Failed to find ID3 tags for path: a\"b")");
  // Invalid UTF-8 in a path is replaced, never thrown on.
  EXPECT_EQ(error_to_ipc_string(AppError::id3_no_tags("\xff")), "\"Failed to find ID3 tags for path: \xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace orvale
