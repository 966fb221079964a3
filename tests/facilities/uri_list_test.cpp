// Paths out of a text/uri-list.
#include <gtest/gtest.h>

#include "shell/facilities/rules/uri_list.h"

namespace orvale::shell::rules {
namespace {

TEST(UriList, FileUrisBecomePaths) {
  // Comments, blank lines, other schemes and file URIs naming a host other than localhost are
  // dropped; percent escapes are decoded, and a URI decoding to a NUL byte is dropped.
  auto paths = paths_from_uri_list(
      "# comment\r\nfile:///music/My%20Album\r\nfile://localhost/tmp/a%25b.mp3\r\n\r\nhttps://example.com/x\r\n"
      "file://otherhost/share/x\r\nfile:///caf%C3%A9\r\nfile:///bad%00name\r\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/music/My Album", "/tmp/a%b.mp3", "/café"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_EQ(paths_from_uri_list("file:///no/line/end"), std::vector<std::string>{"/no/line/end"});
}

}  // namespace
}  // namespace orvale::shell::rules
