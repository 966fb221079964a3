// The stream route against real clients: curl, and ffprobe reading a file's duration through the URL.
#include <gtest/gtest.h>

#include <cstdio>

#include "stream_server/support.h"

namespace orvale::plugins::stream_server {
namespace {

using namespace testing;

// Runs `command` through the shell and returns everything it wrote to standard output, read in
// 4096-byte chunks until end of file. It returns an empty string when the pipe cannot be opened.
// The command's exit status is never looked at, so callers judge only by the output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Single quotes make the shell pass a URL, with its `?` and `&`, as one argument instead of ending
// the command at `&`.
std::string quote(const std::string& s) { return "'" + s + "'"; }

struct CurlReply {
  std::string status_line;
  std::string headers;  // lower-cased header block
  std::string body;
};

// `curl -i` output split into status line, headers and body.
CurlReply curl(const std::string& args) {
  // `-i` puts the status line and headers before the body. `-s` hides progress while `-S` still
  // reports errors, and `--max-time` keeps a stuck server from stalling the test.
  std::string out = run("curl -s -S --max-time 10 -i " + args);
  CurlReply r;
  // The first blank line ends the head. When there is none, the whole output counts as head and
  // the body stays empty.
  std::size_t end = out.find("\r\n\r\n");
  std::string head = out.substr(0, end);
  r.body = end == std::string::npos ? "" : out.substr(end + 4);
  r.status_line = head.substr(0, head.find("\r\n"));
  // Lower-casing happens only after the status line is taken, so status lines keep their case
  // while header searches can use lower-case names, as "allow: get,head" does below.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r.headers = head;
  return r;
}

// Members are built in declaration order, so the library exists before the server's router takes
// its lookup, and the server is destroyed first on teardown.
struct ClientsTest : ::testing::Test {
  ScratchDir dir;
  FakeLibrary library;
  RunningServer server{stream_router(library.lookup())};
  std::string url(const std::string& query) const { return quote(server.base + "/stream" + query); }
};

TEST_F(ClientsTest, Curl) {
  library.add("song", dir.file("song.mp3", 1000));

  CurlReply range = curl("-H 'Range: bytes=100-199' " + url("?track_id=song"));
  EXPECT_EQ(range.status_line, "HTTP/1.1 206 Partial Content");
  EXPECT_NE(range.headers.find("content-range: bytes 100-199/1000"), std::string::npos);
  EXPECT_EQ(range.body, pattern(100, 100));

  // `-r -10` asks for the last 10 bytes, so the body starts at offset 1000 - 10 = 990.
  CurlReply suffix = curl("-r -10 " + url("?track_id=song"));
  EXPECT_EQ(suffix.status_line, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(suffix.body, pattern(990, 10));

  CurlReply refused = curl("-r 5000- " + url("?track_id=song"));
  EXPECT_EQ(refused.status_line, "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_NE(refused.headers.find("content-range: bytes */1000"), std::string::npos);

  CurlReply head = curl("-I " + url("?track_id=song"));
  EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(head.headers.find("content-length: 1000"), std::string::npos);
  EXPECT_NE(head.headers.find("content-type: audio/mpeg"), std::string::npos);
  EXPECT_EQ(head.body, "");

  CurlReply post = curl("-X POST -d x=1 " + url("?track_id=song"));
  EXPECT_EQ(post.status_line, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_NE(post.headers.find("allow: get,head"), std::string::npos);

  CurlReply missing = curl(url(""));
  EXPECT_EQ(missing.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `track_id`");

  CurlReply twice = curl(url("?track_id=song&track_id=song"));
  EXPECT_EQ(twice.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `track_id`");

  // A browser page elsewhere cannot name the server by another host, and gets no CORS grant.
  CurlReply foreign = curl("-H 'Host: localhost:" + std::to_string(server.port) +
                           "' -H 'Origin: http://evil.example' " + url("?track_id=song"));
  EXPECT_EQ(foreign.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(foreign.headers.find("access-control"), std::string::npos);
}

TEST_F(ClientsTest, FfprobeReadsTheDurationThroughTheUrl) {
  for (std::string name : {"tone.mp3", "tone.flac"}) {
    std::string path = (dir.path / name).string();
    // ffmpeg's messages are merged into the output that run() discards, so the assertion below
    // checks that the file came out.
    run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3 " + quote(path) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    library.add(name, path);
    const std::string probe = "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 ";
    std::string local = run(probe + quote(path));
    std::string streamed = run(probe + url("?track_id=" + name));
    EXPECT_FALSE(local.empty()) << name;
    EXPECT_EQ(streamed, local) << name;
    EXPECT_NEAR(std::stod(local), 3.0, 0.1) << name;
  }
}

}  // namespace
}  // namespace orvale::plugins::stream_server
