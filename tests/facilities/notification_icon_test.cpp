// A notification's icon from what the page passes.
#include <gtest/gtest.h>

#include "shell/facilities/rules/notification_icon.h"

namespace orvale::shell::rules {
namespace {

TEST(Notification, IconFromDataUrlAssetUrlOrPath) {
  const std::string base = "http://127.0.0.1:4000/tok";
  auto data = notification_icon(std::string("data:image/png;base64,aGVsbG8="), base);
  EXPECT_EQ(data.kind, NotificationIcon::Kind::Data);
  EXPECT_EQ(data.data, "hello");
  auto asset = notification_icon(base + "/%2Fmusic%2FAlbum%2Fcover.jpg", base);
  EXPECT_EQ(asset.kind, NotificationIcon::Kind::Path);
  EXPECT_EQ(asset.path, "/music/Album/cover.jpg");
  EXPECT_EQ(notification_icon(std::string("/music/c.png"), base).path, "/music/c.png");
  EXPECT_EQ(notification_icon(std::string("file:///music/c%20d.png"), base).path, "/music/c d.png");
  for (const char* none : {"", "data:image/png,notbase64", "data:image/png;base64,@@@", "https://x/y.png",
                           "http://127.0.0.1:4000/other/x", "relative.png"})
    EXPECT_EQ(notification_icon(std::string(none), base).kind, NotificationIcon::Kind::None) << none;
  EXPECT_EQ(notification_icon(std::nullopt, base).kind, NotificationIcon::Kind::None);
}

}  // namespace
}  // namespace orvale::shell::rules
