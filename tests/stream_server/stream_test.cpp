// The stream route against a Beast client: statuses, headers and bodies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "stream_server/support.h"

namespace orvale::plugins::stream_server {
namespace {

using namespace testing;
namespace bhttp = boost::beast::http;

// The library is declared before the server, so its lookup exists when the router is built; SetUp
// fills it only after the server is constructed.
struct StreamTest : ::testing::Test {
  ScratchDir dir;
  FakeLibrary library;
  RunningServer server{stream_router(library.lookup())};

  void SetUp() override {
    library.add("song", dir.file("song.mp3", 1000));
    // The tracks cover a zero-byte file, an upper-case extension, a non-audio extension, no
    // extension, a name that is only an extension, a path never created, a directory with an audio
    // extension, and an id with spaces and a non-ASCII letter.
    library.add("empty", dir.file("empty.ogg", 0));
    library.add("upper", dir.file("LOUD.MP3", 10));
    library.add("video", dir.file("clip.mp4", 10));
    library.add("noext", dir.file("noext", 10));
    library.add("dotfile", dir.file(".mp3", 10));
    library.add("deleted", (dir.path / "gone.flac").string());
    std::filesystem::create_directory(dir.path / "folder.flac");
    library.add("folder", (dir.path / "folder.flac").string());
    library.add("unicode id é", dir.file("u.opus", 5));
  }
  Reply stream(const std::string& id, const std::map<std::string, std::string>& headers = {}) {
    return get(server.port, stream_target(server, id), headers);
  }
};

TEST_F(StreamTest, WholeFileAndRanges) {
  Reply whole = stream("song");
  EXPECT_EQ(whole.status, 200);
  // Only the first three headers are compared, so their order matters, while anything after them,
  // such as the date, is free.
  const std::vector<std::pair<std::string, std::string>> expected_headers = {
      {"content-type", "audio/mpeg"}, {"content-length", "1000"}, {"accept-ranges", "bytes"}};
  EXPECT_EQ(std::vector(whole.headers.begin(), whole.headers.begin() + 3), expected_headers);
  EXPECT_FALSE(whole.has("content-range"));
  EXPECT_EQ(whole.body, pattern(0, 1000));

  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::size_t from, count;
  };
  // Each rejected form gets 416 with the total size: a start at or past the end, a reversed pair,
  // several ranges, a unit not spelled exactly `bytes`, a space after `=`, and a number with no
  // dash. `+5-` is read as 5-, which gives 995 bytes.
  const std::vector<Case> cases = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=+5-", 206, "bytes 5-999/1000", 5, 995},
      {"bytes=0-1000", 206, "bytes 0-999/1000", 0, 1000},   // end clamped
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},  // suffix
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=10-5", 416, "bytes */1000", 0, 0},
      {"bytes=0-99,200-299", 416, "bytes */1000", 0, 0},
      {"Bytes=0-", 416, "bytes */1000", 0, 0},
      {"bytes= 0-", 416, "bytes */1000", 0, 0},
      {"bytes=5", 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    Reply r = stream("song", {{"range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
    // Refusals expect a content-length of 0 and pattern(0, 0), which is an empty body.
    EXPECT_EQ(r.header("content-length"), std::to_string(c.count)) << c.range;
    EXPECT_EQ(r.body, pattern(c.from, c.count)) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r.header("content-type"), "audio/mpeg");
      EXPECT_EQ(r.header("accept-ranges"), "bytes");
    } else {
      EXPECT_FALSE(r.has("content-type")) << c.range;
    }
  }
}

TEST_F(StreamTest, StatusesOfTheLookupAndTheFile) {
  struct Case {
    std::string id;
    int status;
    std::string content_type;
  };
  const std::vector<Case> cases = {
      {"upper", 200, "audio/mpeg"},     {"unicode id é", 200, "audio/opus"}, {"video", 415, "<none>"},
      {"noext", 415, "<none>"},         {"dotfile", 415, "<none>"},          {"deleted", 404, "<none>"},
      {"folder", 404, "<none>"},        {"unknown", 404, "<none>"},          {"", 404, "<none>"},
      {"store-failure", 500, "<none>"},
  };
  for (const auto& c : cases) {
    Reply r = stream(c.id);
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(r.header("content-type"), c.content_type) << c.id;
    if (c.status != 200) {
      EXPECT_EQ(r.body, "") << c.id;
    }
  }
  // With the library not ready, every lookup fails, and the answer is 500 with an empty body, as
  // for store-failure.
  library.ready = false;
  EXPECT_EQ(stream("song").status, 500);
  EXPECT_EQ(stream("song").body, "");
}

TEST_F(StreamTest, EmptyFile) {
  Reply r = stream("empty");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-length"), "0");
  EXPECT_EQ(r.body, "");
  for (std::string range : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
    Reply refused = stream("empty", {{"range", range}});
    EXPECT_EQ(refused.status, 416) << range;
    EXPECT_EQ(refused.header("content-range"), "bytes */0");
  }
}

TEST_F(StreamTest, QueryStringMethodsAndPaths) {
  const std::string missing = "Failed to deserialize query string: missing field `track_id`";
  const std::string duplicate = "Failed to deserialize query string: duplicate field `track_id`";
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Unknown keys are ignored, even a bare `y` with no value. Keys and values are percent-decoded
  // before matching, and `+` reads as a space. A second track_id is refused even when it is empty.
  const std::vector<Case> cases = {
      {"/stream", 400, missing},
      {"/stream?", 400, missing},
      {"/stream?id=song", 400, missing},
      {"/stream?track_id=song&track_id=song", 400, duplicate},
      {"/stream?track_id=song&track_id=", 400, duplicate},
      {"/stream?x=1&track_id=song&y", 200, pattern(0, 1000)},
      {"/stream?%74rack_id=song", 200, pattern(0, 1000)},
      {"/stream?track_id=unicode+id+%C3%A9", 200, pattern(0, 5)},
      {"/", 404, ""},
      {"/stream/", 404, ""},
  };
  for (const auto& c : cases) {
    Reply r = get(server.port, server.target(c.target));
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    if (c.status == 400) {
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
  // Without the token nothing is served, whatever the path.
  EXPECT_EQ(get(server.port, "/stream?track_id=song").status, 404);

  // HEAD must match a GET for the same range in status and in every header except the date, which
  // may change between the two requests.
  Reply head = fetch(server.port, bhttp::verb::head, stream_target(server, "song"), {{"range", "bytes=100-199"}});
  Reply same = stream("song", {{"range", "bytes=100-199"}});
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(without_date(head), without_date(same));
  EXPECT_TRUE(head.has("date"));
  EXPECT_EQ(head.body, "");

  // The Allow value is compared exactly: upper case, with no space.
  Reply post = fetch(server.port, bhttp::verb::post, stream_target(server, "song"));
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("allow"), "GET,HEAD");
  EXPECT_EQ(post.body, "");
}

// A stored track whose file is a link, or was replaced by one after the scan: served when the link
// leads to an audio file, inside the music folder or outside it; refused (404) when it leads to
// anything else.
TEST_F(StreamTest, LinksAreJudgedByTheFileTheyLeadTo) {
  namespace fs = std::filesystem;
  const fs::path music = dir.path / "music", outside = dir.path / "elsewhere";
  fs::create_directories(music);
  fs::create_directories(outside);
  const std::string song = dir.file("music/real.flac", 100);
  const std::string loud = dir.file("music/LOUD.OGG", 20);
  const std::string far_song = dir.file("elsewhere/far.ogg", 60);
  const std::string notes = dir.file("music/notes.txt", 10);
  const std::string clip = dir.file("music/clip.mp4", 10);
  const std::string secret = dir.file("elsewhere/secret", 10);
  // 0600 leaves the file readable by the test's own user, so its 404 comes from what the file is,
  // not from a failed open.
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

  struct Case {
    std::string link;
    std::string target;
    int status;
    std::size_t size;
  };
  // Relative targets resolve from the link's own folder. Every link name ends in .mp3, so the
  // verdict must come from the file the link leads to.
  const std::vector<Case> cases = {
      {"inside.mp3", song, 200, 100},
      {"relative.mp3", "real.flac", 200, 100},
      {"outside.mp3", far_song, 200, 60},
      {"upper.mp3", loud, 200, 20},
      {"notes.mp3", notes, 404, 0},
      {"clip.mp3", clip, 404, 0},
      {"secret.flac", secret, 404, 0},
      {"passwd.mp3", "/etc/passwd", 404, 0},
      {"dangling.mp3", (outside / "gone.mp3").string(), 404, 0},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.target, music / c.link);
    library.add(c.link, (music / c.link).string());
  }
  for (const auto& c : cases) {
    Reply r = stream(c.link);
    EXPECT_EQ(r.status, c.status) << c.link;
    EXPECT_EQ(r.body, pattern(0, c.size)) << c.link;
    // The content type still follows the stored path.
    if (c.status == 200) {
      // The targets are .flac or .ogg, but each link is stored under a .mp3 name, hence
      // audio/mpeg.
      EXPECT_EQ(r.header("content-type"), "audio/mpeg") << c.link;
    }
  }

  // Scanned as a plain file, then replaced by a link.
  const std::string track = dir.file("music/track.mp3", 40);
  library.add("replaced", track);
  EXPECT_EQ(stream("replaced").status, 200);
  fs::remove(track);
  // Pointing the stored path at the extensionless secret turns the same id into a 404, with or
  // without a range, so the check runs on each request.
  fs::create_symlink(secret, track);
  EXPECT_EQ(stream("replaced").status, 404);
  EXPECT_EQ(stream("replaced", {{"range", "bytes=0-1"}}).status, 404);
  fs::remove(track);
  // Pointing it at the 60-byte .ogg outside the music folder serves it again, and the range 10-19
  // yields bytes 10 to 19 of that file.
  fs::create_symlink(far_song, track);
  Reply audio = stream("replaced", {{"range", "bytes=10-19"}});
  EXPECT_EQ(audio.status, 206);
  EXPECT_EQ(audio.body, pattern(10, 10));
}

// No validator is ever sent, so no If-Range matches: the range is ignored and the whole file sent.
TEST_F(StreamTest, IfRangeGetsTheWholeFile) {
  for (std::string validator : {"Wed, 21 Oct 2015 07:28:00 GMT", "\"abc\"", "W/\"abc\""}) {
    // `bytes=5000-` alone would get 416, but with If-Range present the range is dropped, so it too
    // gets the whole 1000 bytes.
    for (std::string range : {"bytes=100-199", "bytes=5000-"}) {
      Reply r = stream("song", {{"range", range}, {"if-range", validator}});
      EXPECT_EQ(r.status, 200) << validator << " " << range;
      EXPECT_FALSE(r.has("content-range")) << validator;
      EXPECT_EQ(r.header("content-length"), "1000") << validator;
      EXPECT_EQ(r.body, pattern(0, 1000)) << validator;
    }
  }
  // An If-Range without a Range still gets the plain 200.
  EXPECT_EQ(stream("song", {{"if-range", "\"abc\""}}).status, 200);
  // Every answer is dated, the refusals too.
  for (std::string id : {"song", "unknown", "video", "store-failure"}) {
    EXPECT_TRUE(stream(id).header("date").ends_with(" GMT")) << id;
  }
  // The 400 for a missing track_id is dated as well.
  EXPECT_TRUE(get(server.port, server.target("/stream")).header("date").ends_with(" GMT"));
}

}  // namespace
}  // namespace orvale::plugins::stream_server
