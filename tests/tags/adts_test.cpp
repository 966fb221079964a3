#include "libs/track/adts.h"

#include <gtest/gtest.h>
#include <taglib/tfilestream.h>

#include "libs/track/stream_bounds.h"
#include "tags/audio_fixtures.h"

using namespace orvale;
using orvale::testing::read_file;
using orvale::testing::TempDir;
using orvale::testing::write_file;

namespace {

// The stream as the track reader finds it: the first frame where the tolerated junk allows, after any
// ID3v2 tags, then the frames from there.
std::optional<adts::StreamInfo> scan_file(const std::string& path) {
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return std::nullopt;
  bounds::RawFile raw(&stream);
  const long first = bounds::tagged_stream_start(raw, AudioFileType::Adts).frame;
  if (first < 0) return std::nullopt;
  return adts::scan_stream(path, first);
}

// ffmpeg's ADTS encoder writes 1024-sample frames at 48 kHz: 3 s make 141 frames (with priming).
adts::StreamInfo scan(const std::string& bytes) {
  static TempDir dir;
  auto file = dir / "x.aac";
  write_file(file, bytes);
  auto info = scan_file(file.string());
  return info.value_or(adts::StreamInfo{});
}

}  // namespace

TEST(Adts, CountsFramesAfterTagsAndJunk) {
  const std::string tone = read_file(orvale::testing::audio_template("aac", 3.0));
  const adts::StreamInfo plain = scan(tone);
  ASSERT_GT(plain.frames, 100u);
  EXPECT_EQ(plain.sample_rate, 48000u);
  EXPECT_EQ(plain.samples, plain.frames * 1024);
  EXPECT_EQ(plain.seconds(), 3u);

  // An ID3v2 header (size 4, syncsafe) with its body, then junk, then the stream, then an ID3v1 tag.
  const std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x04", 10) + "abcd";
  const std::string tagged = id3 + std::string(100, 'j') + tone + "TAG" + std::string(125, ' ');
  EXPECT_EQ(scan(tagged).frames, plain.frames);
}

TEST(Adts, NoStreamIsNone) {
  TempDir dir;
  const std::string tone = read_file(orvale::testing::audio_template("aac", 3.0));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "hello, this is not a stream"},
      {"too much junk", std::string(2000, 'j') + tone},
      {"lone sync word", std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(40, 'x')},
  };
  for (const auto& c : cases) {
    write_file(dir / "x.aac", c.bytes);
    EXPECT_FALSE(scan_file((dir / "x.aac").string())) << c.name;
  }
  EXPECT_FALSE(scan_file((dir / "missing.aac").string()));
}

TEST(Adts, TruncatedStreamCountsWhatIsThere) {
  const std::string tone = read_file(orvale::testing::audio_template("aac", 3.0));
  const auto whole = scan(tone);
  const auto half = scan(tone.substr(0, tone.size() / 2));
  EXPECT_GT(half.frames, 0u);
  EXPECT_LT(half.frames, whole.frames);
}
