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

namespace {

// A 7-byte ADTS frame with no payload: AAC LC, 48 kHz, one channel, one raw data block.
const std::string MINIMAL_FRAME("\xFF\xF1\x4C\x40\x00\xFF\xFC", 7);

// An ADTS frame of `length` bytes in all (header included, at most 8,191), otherwise as above.
std::string frame_of_length(std::size_t length) {
  std::string frame = MINIMAL_FRAME;
  frame[3] = char(0x40 | ((length >> 11) & 0x03));
  frame[4] = char((length >> 3) & 0xFF);
  frame[5] = char(((length & 0x07) << 5) | 0x1F);
  return frame + std::string(length - 7, '\x5A');
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

// The frames are counted from large reads of the stream, not a read and a seek per frame: the reads
// made follow the file's size, however many frames it holds. Frames cross the reads' edges anywhere,
// the last one may be cut short, and the count ends where the frames do.
TEST(Adts, FramesAreCountedInLargeReads) {
  TempDir dir;
  const std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x04", 10) + "abcd";
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  const std::string odd = frame_of_length(1021);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"300,000 minimal frames", id3 + repeated(MINIMAL_FRAME, 300'000), 300'000},
      {"minimal frames then an ID3v1 tag", id3 + repeated(MINIMAL_FRAME, 300'000) + id3v1, 300'000},
      {"frames of 1,021 bytes", id3 + repeated(odd, 2'000), 2'000},
      {"the last frame cut short", id3 + repeated(odd, 2'000) + odd.substr(0, 500), 2'001},
      {"a frame header cut short", id3 + repeated(odd, 2'000) + odd.substr(0, 5), 2'000},
      {"junk after 1,000 frames", id3 + repeated(odd, 1'000) + std::string(4'000, 'j') + repeated(odd, 1'000), 1'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "x.aac";
    write_file(file, c.bytes);
    const std::uint64_t before = orvale::testing::reads_made_by_this_thread();
    const auto info = scan_file(file.string());
    const std::uint64_t reads = orvale::testing::reads_made_by_this_thread() - before;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, c.frames);
    EXPECT_EQ(info->samples, c.frames * 1024);
    EXPECT_EQ(info->sample_rate, 48000u);
    EXPECT_LT(reads, c.bytes.size() / 32'768 + 20) << c.bytes.size() << " bytes";
  }
}
