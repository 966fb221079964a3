/*
 * Runs a real server over an asset handler and fetches files made in a scratch folder, each named
 * by its absolute path, percent-encoded into one segment. Every test shares one AssetScope built
 * from the default extensions, so calling allow() on it during a test changes what the running
 * server admits. The tests check content types, byte ranges, HEAD, the Date header and If-Range.
 * They also check what is refused: other methods, other extensions, non-regular files, malformed
 * or relative paths, and links whose targets fall outside the scope.
 */
#include "libs/http/asset_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "http/test_client.h"
#include "libs/http/form.h"

namespace orvale::http {
namespace {

using namespace testing;

struct AssetFixture : ::testing::Test {
  ScratchDir dir;
  // Declared before `server`, so the scope exists when the server's handler is built from it.
  std::shared_ptr<AssetScope> scope = std::make_shared<AssetScope>(default_asset_extensions());
  RunningServer server{asset_handler(scope)};

  // The absolute path, slashes included, becomes a single encoded segment; for example, "/a b"
  // becomes "%2Fa%20b". server.target adds the rest of the request target, and a bare path without
  // it is refused below.
  std::string target(const std::string& path) const { return server.target("/" + percent_encode(path)); }
};

TEST_F(AssetFixture, ServesAudioAndCoversWithRanges) {
  std::string song = dir.file("a song.flac", 1000);
  std::string cover = dir.file("cover.JPG", 10);
  std::string picture = dir.file("folder.png", 10);
  // asset_url builds the same form without the token, so the links it hands out match what the
  // handler decodes.
  EXPECT_EQ(asset_url(server.base, song), server.base + "/" + percent_encode(song));

  Reply whole = get(server.port, target(song));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-type"), "audio/flac");
  EXPECT_EQ(whole.body, pattern(0, 1000));

  // A suffix range of 10 bytes from a 1000-byte file is bytes 990 to 999, answered 206.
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

  // HEAD reports the full length but sends no body.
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
  // A FIFO with an admitted extension is not a regular file, so it must be refused.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(song, dir.path / "link.mp3");

  struct Case {
    beast_http::verb method;
    std::string target;
    int status;
  };
  // POST and PUT get 404 rather than another status. A query string is ignored. A doubly encoded
  // path decodes only once, to a literal "%2F..." name that is not absolute.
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
      {beast_http::verb::get, target("a.mp3"), 404},                                            // relative
      {beast_http::verb::get, server.target("/" + percent_encode(percent_encode(song))), 404},  // decoded once only
      {beast_http::verb::get, server.target("/%zz.mp3"), 404},
      {beast_http::verb::get, server.target("/" + percent_encode(song) + "%00.mp3"), 404},
      {beast_http::verb::get, "/" + percent_encode(song), 404},  // no token
  };
  // Each failure prints its target, so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(fetch(server.port, c.method, c.target).status, c.status) << c.target;
}

// A file whose path is as long as Linux allows, in non-ASCII text (three URL bytes per path byte),
// is served, and so is its cover image.
TEST_F(AssetFixture, ServesTheLongestLegalPaths) {
  namespace fs = std::filesystem;
  // A path of exactly `length` bytes below the scratch folder: folders of "é" (two bytes each), as
  // long as a name may be, then the file's name padded to the length.
  auto deep_path = [&](std::size_t length, const std::string& extension) {
    std::string path = dir.path.string();
    const std::string letter = "\xC3\xA9";
    // Adds folders while more than a slash plus 250 bytes remain. Each folder takes min(254,
    // remaining − 21) bytes, rounded down to whole two-byte letters. For example, with 300 bytes
    // left: 254 bytes make 127 letters, a slash and 254 bytes use 255, and 45 remain.
    while (length - path.size() > 1 + 250) {
      const std::size_t bytes = std::min<std::size_t>(254, length - path.size() - 1 - 20);
      path += "/";
      for (std::size_t i = 0; i < bytes / 2; ++i) path += letter;
    }
    // Only the folders are created; the file's own name is added after this.
    fs::create_directories(path);
    path += "/";
    // Continuing the example: 45 left, minus the slash, leaves 44; minus ".mp3" leaves a name of
    // 40 bytes, so 20 letters.
    const std::size_t name = length - path.size() - extension.size();
    for (std::size_t i = 0; i < name / 2; ++i) path += letter;
    // An odd leftover cannot hold a two-byte letter, so one ASCII byte fills it.
    if (name % 2) path += "x";
    return path + extension;
  };
  struct Case {
    std::size_t length;
    const char* extension;
    const char* content_type;
  };
  const std::vector<Case> cases = {
      {2'435, ".mp3", "audio/mpeg"},
      {2'917, ".mp3", "audio/mpeg"},
      {LONGEST_PATH, ".flac", "audio/flac"},
      {LONGEST_PATH, ".jpg", "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path = deep_path(c.length, c.extension);
    // Makes sure the builder hit the exact length before the request counts.
    ASSERT_EQ(path.size(), c.length);
    {
      std::ofstream out(path, std::ios::binary);
      out << pattern(0, 100);
    }
    ASSERT_TRUE(fs::is_regular_file(path));
    // A range request checks that long paths are served in part as well as whole.
    Reply reply = get(server.port, target(path), {{"range", "bytes=10-19"}});
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.header("content-type"), c.content_type);
    EXPECT_EQ(reply.body, pattern(10, 10));
  }
}

// The scope applies to the file a link leads to, inside the music folder or outside it.
TEST_F(AssetFixture, LinksAreJudgedByTheFileTheyLeadTo) {
  namespace fs = std::filesystem;
  const fs::path music = dir.path / "music", outside = dir.path / "elsewhere";
  fs::create_directories(music);
  fs::create_directories(outside);
  const std::string song = dir.file("music/song.mp3", 100);
  const std::string far_song = dir.file("elsewhere/far.flac", 60);
  const std::string notes = dir.file("music/notes.txt", 10);
  const std::string secret = dir.file("elsewhere/secret", 10);
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::create_directory(outside / "album.flac");
  const std::string fifo = (outside / "pipe.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string link;    // in the music folder
    std::string target;  // absolute, or relative to the link's folder
    int status;
    std::string content_type;
  };
  // A link's content type comes from its target, so cover.jpg pointing to a song is sent as
  // audio/mpeg. The link's own name must also be admitted, so name.txt fails even though its
  // target is a song.
  const std::vector<Case> cases = {
      {"inside.mp3", song, 200, "audio/mpeg"},
      {"relative.mp3", "song.mp3", 200, "audio/mpeg"},
      {"outside.mp3", far_song, 200, "audio/flac"},  // the type of what is sent
      {"chain.mp3", (music / "inside.mp3").string(), 200, "audio/mpeg"},
      {"cover.jpg", song, 200, "audio/mpeg"},
      {"notes.mp3", notes, 404, "<none>"},
      {"secret.jpg", secret, 404, "<none>"},
      {"passwd.mp3", "/etc/passwd", 404, "<none>"},
      {"chain-to-text.mp3", (music / "notes.mp3").string(), 404, "<none>"},
      {"folder.mp3", (outside / "album.flac").string(), 404, "<none>"},
      {"pipe.mp3", fifo, 404, "<none>"},
      {"dangling.mp3", (outside / "missing.mp3").string(), 404, "<none>"},
      {"name.txt", song, 404, "<none>"},  // the requested name must pass too
  };
  // All links exist before any request, so chains such as chain.mp3 and chain-to-text.mp3 resolve
  // whatever their order in the list.
  for (const auto& c : cases) fs::create_symlink(c.target, music / c.link);
  for (const auto& c : cases) {
    Reply r = get(server.port, target((music / c.link).string()));
    EXPECT_EQ(r.status, c.status) << c.link;
    EXPECT_EQ(r.header("content-type"), c.content_type) << c.link;
    if (c.status == 404) {
      EXPECT_EQ(r.body, "") << c.link;
    }
  }
  // Through the link, the body is the far file's 60 bytes.
  EXPECT_EQ(get(server.port, target((music / "outside.mp3").string())).body, pattern(0, 60));

  // A file that was served, replaced by a link: judged by its new target.
  const std::string track = dir.file("music/track.ogg", 30);
  EXPECT_EQ(get(server.port, target(track)).status, 200);
  // Admission is judged on each request: a path served a moment ago is refused once it leads to a
  // file that is not admitted.
  fs::remove(track);
  fs::create_symlink(secret, track);
  EXPECT_EQ(get(server.port, target(track)).status, 404);

  // A path admitted by name alone: its link must lead to an admitted file too.
  const std::string opened = (outside / "opened.mp4").string();
  fs::create_symlink(secret, opened);
  // allow() admits the path by name, but the secret file it leads to is still refused.
  scope->allow(opened);
  EXPECT_EQ(get(server.port, target(opened)).status, 404);
}

// These origins send no validator, so no If-Range matches: the range is ignored and the whole file
// sent. Every answer is dated.
TEST_F(AssetFixture, IfRangeGetsTheWholeFileAndEveryAnswerIsDated) {
  std::string song = dir.file("a.mp3", 1000);
  // A date, a strong tag and a weak tag all fail to match, since no validator is ever sent.
  for (std::string validator : {"Wed, 21 Oct 2015 07:28:00 GMT", "\"abc\"", "W/\"abc\""}) {
    Reply r = get(server.port, target(song), {{"range", "bytes=0-9"}, {"if-range", validator}});
    EXPECT_EQ(r.status, 200) << validator;
    EXPECT_FALSE(r.has("content-range")) << validator;
    EXPECT_EQ(r.body, pattern(0, 1000)) << validator;
  }
  // The same range without If-Range gives 206, so the 200s above come from If-Range alone.
  EXPECT_EQ(get(server.port, target(song), {{"range", "bytes=0-9"}}).status, 206);
  const std::regex imf_date(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");
  // A served file, a missing one and a target without a token are all dated.
  for (const auto& t : {target(song), target("/nothing.mp3"), std::string("/no-token")}) {
    Reply r = get(server.port, t);
    EXPECT_TRUE(std::regex_match(r.header("date"), imf_date)) << t << ": " << r.header("date");
  }
}

// "mp4" is not in the default extensions, so the file is refused until it is allowed.
TEST_F(AssetFixture, AdmitsOpenedFilesOneByOne) {
  std::string opened = dir.file("track.mp4", 50);
  EXPECT_EQ(get(server.port, target(opened)).status, 404);
  scope->allow(opened);
  Reply r = get(server.port, target(opened));
  EXPECT_EQ(r.status, 200);
  // audio_content_type has no type for "mp4", so the file is sent with a generic type.
  EXPECT_EQ(r.header("content-type"), "application/octet-stream");
  EXPECT_EQ(r.body, pattern(0, 50));
}

}  // namespace
}  // namespace orvale::http
