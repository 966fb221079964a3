// The length of an MPEG stream whose end is not audio (an APEv2 tag, trailing junk) or whose middle is
// damaged.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/track/tags.h"
#include "support/log_capture.h"
#include "tags/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::LogCapture;
using orvale::testing::TempDir;

namespace {

void put_u32_le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// An APEv2 header or footer: "APETAGEX", version 2000, the tag's size (its items and footer), the
// item count and the flags, then eight reserved bytes.
std::string ape_header_or_footer(std::uint32_t tag_size, bool with_header, bool is_header) {
  std::string out = "APETAGEX";
  put_u32_le(out, 2000);
  put_u32_le(out, tag_size);
  put_u32_le(out, 1);
  put_u32_le(out, (with_header ? 0x80000000u : 0u) | (is_header ? 0x20000000u : 0u));
  return out + std::string(8, '\0');
}

// An APEv2 tag of one binary item of `value_size` bytes (a cover kept in APE), with or without its
// optional header.
std::string ape_tag(std::size_t value_size, bool with_header) {
  std::string item;
  put_u32_le(item, std::uint32_t(value_size));
  put_u32_le(item, 2u << 1);  // binary
  item += std::string("Cover Art (Front)") + '\0';
  for (std::size_t i = 0; i < value_size; ++i) item += char(i * 7 + 0xF0);  // 0xFF bytes among them
  const auto size = std::uint32_t(item.size() + 32);
  return (with_header ? ape_header_or_footer(size, true, true) : "") + item +
         ape_header_or_footer(size, with_header, false);
}

const std::string ID3V1 = "TAG" + std::string(125, ' ');

// 10.5 s of 128 kb/s CBR MPEG-1 layer III from ffmpeg, with or without the Info frame (a frame count).
std::string ffmpeg_mp3(bool frame_count) {
  static TempDir dir;
  const fs::path file = dir / (frame_count ? "xing.mp3" : "plain.mp3");
  if (!fs::exists(file)) {
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=10.5 -ac 1 -c:a libmp3lame -b:a 128k -write_xing " +
        std::string(frame_count ? "1" : "0") + " -id3v2_version 0 -f mp3 '" + file.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
  }
  return orvale::testing::read_file(file);
}

std::string tagged_front() {
  TagLib::ID3v2::Tag tag;
  tag.setTitle("Tagged");
  const TagLib::ByteVector bytes = tag.render();
  return std::string(bytes.data(), bytes.size());
}

}  // namespace

// An MP3's length comes from its first frame's frame count where there is one, else from its last
// frame, looked for only near the audio's real end: before an ID3v1 tag and an APEv2 tag (with or
// without its header, before an ID3v1 tag or at the very end). Where no frame is near that end
// (trailing junk), the frames are counted in large reads, stepping over a damaged stretch to the next
// frame. Each way reads only what it needs: a little of each end, or the stream once.
TEST(MpegLength, FromTheFrameCountOrTheRealEndOrCountedPastDamage) {
  TempDir dir;
  constexpr std::uint64_t TWO_GIB = std::uint64_t(2) << 30;
  constexpr std::size_t COVER = 20'000;
  const std::string front = tagged_front();
  struct End {
    const char* name;
    std::string bytes;
    std::uint64_t sparse_size;  // when not 0, zeros follow up to this size
    bool counted;               // no frame near the end: the stream is read to count its frames
  };
  const std::string big_ape = ape_tag(COVER, true);
  const std::string ape_too_large = ape_header_or_footer(1u << 30, false, false);
  const std::vector<End> ends = {
      {"an ID3v1 tag", ID3V1, 0, false},
      {"an APEv2 tag of 20 KB, then an ID3v1 tag", big_ape + ID3V1, 0, false},
      {"an APEv2 tag of 20 KB without a header, then an ID3v1 tag", ape_tag(COVER, false) + ID3V1, 0, false},
      {"an APEv2 tag of 20 KB at the end", big_ape, 0, false},
      {"an APEv2 footer claiming more than the file, then an ID3v1 tag", ape_too_large + ID3V1, 0, true},
      {"20 KB of zeros, then an ID3v1 tag", std::string(COVER, '\0') + ID3V1, 0, true},
      {"2 GiB of zeros", "", TWO_GIB, true},
  };
  LogCapture log;
  for (const bool frame_count : {false, true}) {
    const std::string stream = ffmpeg_mp3(frame_count);
    for (const bool damaged : {false, true}) {
      std::string audio = stream;
      if (damaged) std::fill_n(audio.begin() + long(audio.size() / 2), 600, '\0');
      for (const auto& end : ends) {
        SCOPED_TRACE(std::string(end.name) + (frame_count ? ", with a frame count" : ", without a frame count") +
                     (damaged ? ", 600 bytes zeroed in the middle" : ""));
        const fs::path file = dir / "x.mp3";
        const std::string bytes = front + audio + end.bytes;
        orvale::testing::write_sparse_file(file, bytes, std::max<std::uint64_t>(end.sparse_size, bytes.size()));
        const std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
        const std::uint64_t reads_before = orvale::testing::reads_made_by_this_thread();
        auto track = get_track_from_file(file.string());
        const std::uint64_t read = orvale::testing::bytes_read_by_this_thread() - before;
        const std::uint64_t reads = orvale::testing::reads_made_by_this_thread() - reads_before;
        ASSERT_TRUE(track) << track.error().display();
        EXPECT_EQ(track->title, "Tagged");
        EXPECT_EQ(track->duration, 10u);
        // A little of each end and the tags, in a few reads; when counted, the stream once in large
        // reads and the bounded search for a frame after it (before: every frame's header read on
        // its own, and the APEv2 tag read whole).
        const std::uint64_t bound = end.counted && !frame_count ? stream.size() + (512 << 10) : 80 << 10;
        EXPECT_LT(read, bound);
        EXPECT_LT(reads, 30u);
      }
    }
  }
}
