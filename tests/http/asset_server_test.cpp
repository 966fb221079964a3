#include "libs/http/asset_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "http/test_client.h"
#include "libs/http/form.h"

namespace orvale::http {
namespace {

using namespace testing;

struct AssetFixture : ::testing::Test {
  ScratchDir dir;
  std::shared_ptr<AssetScope> scope = std::make_shared<AssetScope>(default_asset_extensions());
  RunningServer server{asset_handler(scope)};

  std::string target(const std::string& path) const { return server.target("/" + percent_encode(path)); }
};

TEST_F(AssetFixture, ServesAudioAndCoversWithRanges) {
  std::string song = dir.file("a song.flac", 1000);
  std::string cover = dir.file("cover.JPG", 10);
  std::string picture = dir.file("folder.png", 10);
  EXPECT_EQ(asset_url(server.base, song), server.base + "/" + percent_encode(song));

  Reply whole = get(server.port, target(song));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-type"), "audio/flac");
  EXPECT_EQ(whole.body, pattern(0, 1000));

  Reply part = get(server.port, target(song), {{"range", "bytes=-10"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 990-999/1000");
  EXPECT_EQ(part.body, pattern(990, 10));

  Reply refused = get(server.port, target(song), {{"range", "bytes=1000-"}});
  EXPECT_EQ(refused.status, 416);
  EXPECT_EQ(refused.header("content-range"), "bytes */1000");

  // "JPG" is not in the case-sensitive scope list; "png" is.
  EXPECT_EQ(get(server.port, target(cover)).status, 404);
  Reply png = get(server.port, target(picture));
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.header("content-type"), "image/png");

  Reply head = fetch(server.port, beast_http::verb::head, target(song));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "1000");
  EXPECT_EQ(head.body, "");
}

TEST_F(AssetFixture, RefusesEverythingOutsideTheScope) {
  std::string song = dir.file("a.mp3", 100);
  std::string text = dir.file("notes.txt", 10);
  std::filesystem::create_directory(dir.path / "album.mp3");
  std::string fifo = (dir.path / "pipe.mp3").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(song, dir.path / "link.mp3");

  struct Case {
    beast_http::verb method;
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {beast_http::verb::get, target(song), 200},
      {beast_http::verb::get, server.target("/" + percent_encode(song) + "?x=1"), 200},
      {beast_http::verb::get, target((dir.path / "link.mp3").string()), 200},
      {beast_http::verb::post, target(song), 404},
      {beast_http::verb::put, target(song), 404},
      {beast_http::verb::get, target(text), 404},
      {beast_http::verb::get, target((dir.path / "album.mp3").string()), 404},
      {beast_http::verb::get, target(fifo), 404},
      {beast_http::verb::get, target((dir.path / "missing.mp3").string()), 404},
      {beast_http::verb::get, target("a.mp3"), 404},  // relative
      {beast_http::verb::get, server.target("/" + percent_encode(percent_encode(song))), 404},  // decoded once only
      {beast_http::verb::get, server.target("/%zz.mp3"), 404},
      {beast_http::verb::get, server.target("/" + percent_encode(song) + "%00.mp3"), 404},
      {beast_http::verb::get, "/" + percent_encode(song), 404},  // no token
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(server.port, c.method, c.target).status, c.status) << c.target;
}

TEST_F(AssetFixture, AdmitsOpenedFilesOneByOne) {
  std::string opened = dir.file("track.mp4", 50);
  EXPECT_EQ(get(server.port, target(opened)).status, 404);
  scope->allow(opened);
  Reply r = get(server.port, target(opened));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.body, pattern(0, 50));
}

}  // namespace
}  // namespace orvale::http
