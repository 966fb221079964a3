/*
 * Checks IO errors built from an errno value or a std::error_code: their kind, the system's
 * message as display text, a structured debug form, and the IPC string.
 */
#include "libs/error/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvale {
namespace {

TEST(IoErrorTest, SystemTextAndDebugForm) {
  const AppError e = io_error_from_errno(ENOENT);
  EXPECT_EQ(e.kind(), AppError::Kind::IO);
  EXPECT_EQ(e.display(), "No such file or directory");
  EXPECT_EQ(e.debug(), R"(IO(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
  EXPECT_EQ(io_error(std::make_error_code(std::errc::permission_denied)).debug(),
            R"(IO(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))");
  // The IPC form is the display text in double quotes.
  EXPECT_EQ(error_to_ipc_string(io_error_from_errno(ENOSPC)), R"("No space left on device")");
}

}  // namespace
}  // namespace orvale
