// The message dialog's text, kind and buttons from the page's call.
#include <gtest/gtest.h>

#include "shell/facilities/rules/message_dialog.h"

namespace orvale::shell::rules {
namespace {

// The message is copied, and an unknown kind falls back to "info". A null okButtonLabel becomes
// "OK", while a null cancelButtonLabel leaves no cancel label, so the dialog has one button
// instead of two.
TEST(MessageDialog, ButtonsAndKindFromTheCall) {
  auto two = message_dialog_spec(Json::parse(
      R"({"message": "Remove 3 track(s)?", "title": "Remove tracks", "kind": "warning",
          "okButtonLabel": "Remove", "cancelButtonLabel": "Cancel"})"));
  EXPECT_EQ(two.message, "Remove 3 track(s)?");
  EXPECT_EQ(two.kind, "warning");
  EXPECT_EQ(two.ok_label, "Remove");
  EXPECT_EQ(two.cancel_label, "Cancel");
  auto one = message_dialog_spec(Json::parse(R"({"message": "100% done", "title": null, "kind": "odd",
                                                 "okButtonLabel": null, "cancelButtonLabel": null})"));
  EXPECT_EQ(one.message, "100% done");
  EXPECT_EQ(one.kind, "info");
  EXPECT_EQ(one.ok_label, "OK");
  EXPECT_EQ(one.cancel_label, std::nullopt);
}

}  // namespace
}  // namespace orvale::shell::rules
