// The length of an MPEG stream whose end is not audio (an APEv2 tag, trailing junk) or whose middle is
// damaged, and of one without a frame count at a constant bit rate, measured from sampled frames.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/track/mpeg_length.h"
#include "libs/track/stream_bounds.h"
#include "libs/track/tags.h"
#include "support/log_capture.h"
#include "tags/audio_fixtures.h"
#include "tags/counting_stream.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::CountingStream;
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

// An untagged MPEG audio stream made by ffmpeg from the lavfi `input` with the encoder's `options`,
// made once; `muxer` "mp3" (which writes a frame count unless told not to) or "mp2" (raw frames).
std::string ffmpeg_encoded(const std::string& name, const std::string& input, const std::string& options,
                           const std::string& codec = "libmp3lame", const std::string& muxer = "mp3") {
  static TempDir dir;
  const fs::path file = dir / name;
  if (!fs::exists(file)) {
    const std::string tag = muxer == "mp3" ? " -id3v2_version 0" : "";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + input + " -c:a " + codec + " " +
                            options + tag + " -f " + muxer + " '" + file.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
  }
  return orvale::testing::read_file(file);
}

std::string tone(double seconds, int rate, const std::string& options, const std::string& codec = "libmp3lame",
                 const std::string& muxer = "mp3") {
  return ffmpeg_encoded("tone-" + std::to_string(seconds) + "-" + std::to_string(rate) + options + codec + "." + muxer,
                        "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                            ":duration=" + std::to_string(seconds) + " -ac 1",
                        options, codec, muxer);
}

// A variable bit rate stream without a frame count: 1 s of silence (LAME's lowest bit rate), then 44 s
// of noise.
std::string vbr_without_count() {
  return ffmpeg_encoded("vbr.mp3",
                        "-f lavfi -i anullsrc=r=44100:cl=stereo:d=1 -f lavfi -i "
                        "anoisesrc=color=pink:duration=44:sample_rate=44100 -filter_complex "
                        "[0:a][1:a]concat=n=2:v=0:a=1",
                        "-q:a 4 -write_xing 0");
}

// The length ffmpeg decodes: the durations of the frames it decodes, added up.
double decoded_seconds(const fs::path& file) {
  const std::string cmd =
      "ffprobe -v error -select_streams a:0 -show_entries frame=pkt_duration_time -of csv=p=0 '" + file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(cmd.c_str(), "r"), pclose);
  if (!out) throw std::runtime_error("ffprobe failed: " + cmd);
  double total = 0;
  char line[64];
  while (std::fgets(line, sizeof line, out.get())) total += std::strtod(line, nullptr);
  return total;
}

// A Lyrics3v2 tag of one lyrics field of `size` bytes.
std::string lyrics3v2(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "la la la, ";
  text.resize(size);
  char field_size[6];
  std::snprintf(field_size, sizeof field_size, "%05zu", text.size());
  const std::string body = "LYRICSBEGIN" + std::string("LYR") + field_size + text;
  char body_size[7];
  std::snprintf(body_size, sizeof body_size, "%06zu", body.size());
  return body + body_size + "LYRICS200";
}

// The first frame of an MPEG-2.5 layer III stream at 32 kb/s and 8 kHz (288 bytes, no padding).
std::string one_frame_at_8_khz() {
  const std::string stream = tone(1, 8000, "-b:a 32k -write_xing 0");
  if (stream.size() < 288 || static_cast<unsigned char>(stream[0]) != 0xFF || (stream[2] & 0x02) != 0)
    throw std::runtime_error("not a frame of 288 bytes at the start");
  return stream.substr(0, 288);
}

// `count` MPEG-1 layer III frames at 32 kb/s, 44.1 kHz, mono, of silence (side information and main
// data all zeros): every frame padded (105 bytes) or none (104), where an encoder that keeps to the
// exact average (104.49 bytes) pads about half of them.
std::string silent_frames(int count, bool padded) {
  const std::string header = padded ? "\xFF\xFB\x12\xC0" : "\xFF\xFB\x10\xC0";
  const std::string frame = header + std::string(padded ? 101 : 100, '\0');
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

// A long stream of silent 128 kb/s, 44.1 kHz frames made as it is read, none of it held: frame k
// starts at `start(k)`, padded where it is a byte longer than the shortest. Hours of frames, to show
// what a stream's length shows only at that length.
class MadeFrames : public TagLib::IOStream {
 public:
  MadeFrames(long frames, std::function<long(long)> start) : frames_(frames), start_(std::move(start)) {}

  TagLib::FileName name() const override { return ""; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    const long end = std::min(at_ + long(length), this->length());
    std::string bytes(std::size_t(std::max(0L, end - at_)), '\0');
    // The first frame that starts at `at_` or later, and every one after it in the block.
    long lo = 0;
    long hi = frames_;
    while (lo < hi) {
      const long mid = (lo + hi) / 2;
      if (start_(mid) < at_)
        lo = mid + 1;
      else
        hi = mid;
    }
    for (long k = lo; k < frames_ && start_(k) < end; ++k) {
      const bool padded = start_(k + 1) - start_(k) == SHORTEST + 1;
      const std::string header = padded ? "\xFF\xFB\x92\xC0" : "\xFF\xFB\x90\xC0";
      for (long i = 0; i < 4 && start_(k) + i < end; ++i)
        bytes[std::size_t(start_(k) + i - at_)] = header[std::size_t(i)];
    }
    at_ = end;
    return TagLib::ByteVector(bytes.data(), unsigned(bytes.size()));
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override {
    at_ = p == Beginning ? offset : p == Current ? at_ + offset : length() + offset;
  }
  void clear() override {}
  long tell() const override { return at_; }
  long length() override { return start_(frames_); }
  void truncate(long) override {}

  static constexpr long SHORTEST = 417;  // 128 kb/s at 44.1 kHz, unpadded

 private:
  long frames_;
  std::function<long(long)> start_;
  long at_ = 0;
};

std::string tagged_front() {
  TagLib::ID3v2::Tag tag;
  tag.setTitle("Tagged");
  const TagLib::ByteVector bytes = tag.render();
  return std::string(bytes.data(), bytes.size());
}

}  // namespace

// An MP3's length comes from its first frame's frame count where the stream's bytes agree with it,
// else from its frames, counted in large reads up to the audio's real end (before an ID3v1 tag and an
// APEv2 tag, with or without its header, before an ID3v1 tag or at the very end), stepping over a
// damaged stretch to the next frame. Each way reads only what it needs: a little of each end, or the
// stream once.
TEST(MpegLength, FromTheFrameCountOrTheRealEndOrCountedPastDamage) {
  TempDir dir;
  constexpr std::uint64_t TWO_GIB = std::uint64_t(2) << 30;
  constexpr std::size_t COVER = 20'000;
  const std::string front = tagged_front();
  struct End {
    const char* name;
    std::string bytes;
    std::uint64_t sparse_size;  // when not 0, zeros follow up to this size
  };
  const std::string big_ape = ape_tag(COVER, true);
  const std::string ape_too_large = ape_header_or_footer(1u << 30, false, false);
  const std::vector<End> ends = {
      {"an ID3v1 tag", ID3V1, 0},
      {"an APEv2 tag of 20 KB, then an ID3v1 tag", big_ape + ID3V1, 0},
      {"an APEv2 tag of 20 KB without a header, then an ID3v1 tag", ape_tag(COVER, false) + ID3V1, 0},
      {"an APEv2 tag of 20 KB at the end", big_ape, 0},
      {"an APEv2 footer claiming more than the file, then an ID3v1 tag", ape_too_large + ID3V1, 0},
      {"20 KB of zeros, then an ID3v1 tag", std::string(COVER, '\0') + ID3V1, 0},
      {"2 GiB of zeros", "", TWO_GIB},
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
        // A little of each end and the tags, in a few reads; without a frame count, the stream once in
        // large reads and the bounded search for a frame after it (before: every frame's header read
        // on its own, and the APEv2 tag read whole).
        const std::uint64_t bound = !frame_count ? stream.size() + (512 << 10) : 80 << 10;
        EXPECT_LT(read, bound);
        EXPECT_LT(reads, 30u);
      }
    }
  }

  // Shapes whose length is the audio that is there, which only counting each frame measures: the
  // stored length is the one ffmpeg decodes, in whole seconds.
  const std::string first_part = tone(10, 44100, "-b:a 128k -write_xing 0");
  const std::string second_part = tone(10, 22050, "-b:a 64k -write_xing 0");
  const std::string vbr = vbr_without_count();
  const std::string cbr = tone(30, 44100, "-b:a 128k");  // with its Info frame: a frame count
  std::string random_bytes(2'000, '\0');
  std::mt19937 random(46);
  for (char& c : random_bytes) c = char(random());
  std::string zeroed_tail = cbr;
  std::fill(zeroed_tail.begin() + long(cbr.size() * 3 / 5), zeroed_tail.end(), '\0');
  struct Shape {
    const char* name;
    std::string bytes;  // after the ID3v2 tag
  };
  const std::vector<Shape> shapes = {
      {"10 s at 44.1 kHz, 10 s at 22.05 kHz, a Lyrics3v2 tag of 10 KB, an ID3v1 tag",
       first_part + second_part + lyrics3v2(10'000) + ID3V1},
      {"10 s at 44.1 kHz with a frame count, 10 s at 22.05 kHz",
       tone(10, 44100, "-b:a 128k -write_xing 1") + second_part},
      {"10 s at 44.1 kHz, 7,000 zero bytes, one frame at 8 kHz",
       first_part + std::string(7'000, '\0') + one_frame_at_8_khz()},
      {"VBR without a frame count: 1 s of silence, 44 s of noise", vbr},
      {"VBR without a frame count, a 20 KB APEv2 tag", vbr + big_ape},
      {"1,100 zero bytes after the tag", std::string(1'100, '\0') + cbr},
      {"2,000 zero bytes after the tag", std::string(2'000, '\0') + cbr},
      {"4,096 zero bytes after the tag, no frame count", std::string(4'096, '\0') + ffmpeg_mp3(false)},
      {"2,000 random bytes after the tag", random_bytes + cbr},
      {"30 s with a frame count, cut in half", cbr.substr(0, cbr.size() / 2)},
      {"30 s with a frame count, cut in a frame at four fifths", cbr.substr(0, cbr.size() * 4 / 5 + 7)},
      {"30 s with a frame count, its last two fifths zeroed", zeroed_tail},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const fs::path file = dir / "shape.mp3";
    orvale::testing::write_file(file, front + shape.bytes);
    auto track = get_track_from_file(file.string());
    if (!track) {
      ADD_FAILURE() << track.error().display();
      continue;
    }
    EXPECT_EQ(track->title, "Tagged");
    const double decoded = decoded_seconds(file);
    EXPECT_GT(decoded, 9.0);
    EXPECT_LT(std::fabs(track->duration - decoded), 1.0) << "stored " << track->duration << " s, decoded " << decoded;
  }
}

// A stream without a frame count is judged to be at one constant bit rate from frames sampled at its
// start, its end and places between, and its length taken from its size: a tenth of its bytes at most
// are read, in small reads, whatever the encoder's padding. Where the samples disagree with one rate
// and one grid of frames (another rate, a stretch at another bit rate or of junk between the samples,
// junk after the stream), every frame is counted. Either way the length is the one ffmpeg decodes.
TEST(MpegLength, ConstantRateFromSampledFramesElseCounted) {
  TempDir dir;
  const std::string front = tagged_front();
  const std::string cbr = tone(90, 44100, "-b:a 128k -write_xing 0");
  const std::string with_count = tone(90, 44100, "-b:a 128k -write_xing 1");
  std::string damaged = cbr;
  std::fill_n(damaged.begin() + long(damaged.size() / 2), 600, '\0');
  TagLib::ID3v2::Tag cover_tag;
  cover_tag.setTitle("Second file");
  cover_tag.setComment(std::string(40'000, 'c'));  // about the size of a small cover
  const TagLib::ByteVector cover_tag_bytes = cover_tag.render();
  const std::string tag_in_between(cover_tag_bytes.data(), cover_tag_bytes.size());
  const std::string minute = tone(60, 44100, "-b:a 128k -write_xing 0");
  const std::string vbr = vbr_without_count();
  struct Row {
    const char* name;
    std::string stream;  // untagged
    bool sampled;        // else its frames are counted: the stream is read whole
  };
  const std::vector<Row> rows = {
      {"LAME, 128 kb/s, 44.1 kHz", cbr, true},
      {"LAME, 320 kb/s, 48 kHz (no frame padded)", tone(60, 48000, "-b:a 320k -write_xing 0"), true},
      {"LAME, 64 kb/s, 22.05 kHz (MPEG-2)", tone(120, 22050, "-b:a 64k -write_xing 0"), true},
      {"LAME, 32 kb/s, 8 kHz (MPEG-2.5)", tone(240, 8000, "-b:a 32k -write_xing 0"), true},
      {"shine, 128 kb/s, 44.1 kHz", tone(90, 44100, "-b:a 128k -write_xing 0", "libshine"), true},
      {"ffmpeg's layer II, 192 kb/s, 44.1 kHz", tone(60, 44100, "-b:a 192k", "mp2", "mp2"), true},
      {"TwoLAME layer II, 160 kb/s, 48 kHz", tone(60, 48000, "-b:a 160k", "libtwolame", "mp2"), true},
      {"32 kb/s, 44.1 kHz, no frame padded", silent_frames(11'484, false), true},
      {"32 kb/s, 44.1 kHz, every frame padded", silent_frames(11'484, true), true},
      {"128 kb/s with a frame count, cut in a frame at three quarters",
       with_count.substr(0, with_count.size() * 3 / 4 + 7), true},
      {"128 kb/s, 600 bytes zeroed in the middle", damaged, true},
      {"VBR: 1 s of silence, 44 s of noise", vbr, false},
      {"60 s at 44.1 kHz, then 60 s at 48 kHz", minute + tone(60, 48000, "-b:a 128k -write_xing 0"), false},
      // The 3 s lie between two sampled places.
      {"60 s at 128 kb/s, 3 s at 320 kb/s, 60 s at 128 kb/s",
       minute + tone(3, 44100, "-b:a 320k -write_xing 0") + minute, false},
      {"60 s, a second file's 40 KB ID3v2 tag, 60 s", minute + tag_in_between + minute, false},
      {"90 s, then 20 KB of zeros", cbr + std::string(20'000, '\0'), false},
  };
  LogCapture log;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir / "x.mp3";
    orvale::testing::write_file(file, front + row.stream + ID3V1);
    const double decoded = decoded_seconds(file);

    TagLib::ByteVectorStream bytes(TagLib::ByteVector(row.stream.data(), unsigned(row.stream.size())));
    CountingStream stream(bytes);
    bounds::RawFile raw(&stream);
    const long first = mpeg::first_frame_after(raw, 0);
    ASSERT_GE(first, 0);
    const long end = mpeg::audio_end(raw, first);
    stream.read = stream.longest = 0;
    const std::uint64_t seconds = mpeg::stream_seconds(raw, stream, first, end);
    EXPECT_LT(std::fabs(double(seconds) - decoded), 1.0) << "measured " << seconds << " s, decoded " << decoded;
    if (row.sampled) {
      EXPECT_LE(stream.read, row.stream.size() / 10);
      EXPECT_LE(stream.longest, 16u << 10);
    } else {
      EXPECT_GE(stream.read, std::uint64_t(end - first));
    }

    // The whole tag read, as the scan makes it, the same: the tags and the search for the first frame
    // add a few pages of their own.
    const std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
    auto track = get_track_from_file(file.string());
    const std::uint64_t read = orvale::testing::bytes_read_by_this_thread() - before;
    ASSERT_TRUE(track) << track.error().display();
    EXPECT_EQ(track->duration, seconds);
    if (row.sampled) {
      EXPECT_LE(read, fs::file_size(file) / 5);
    }
  }
}

// Hours of frames at 128 kb/s and 44.1 kHz: padded as encoders pad, to keep to the exact average frame
// length of 417.96 bytes (whatever the phase they start at), or never, or always. Runs that hold only
// padded frames fit the grid of 418 bytes too, modulo its period, at some lengths (here 3 h 20 min):
// the exact average comes first, else 12,037 s were measured for 12,038.
TEST(MpegLength, LongConstantRateStreamsOnTheirOwnGrid) {
  // 1152 samples * 128 kb/s / 8 / 44.1 kHz, as a fraction of 44,100.
  constexpr std::int64_t AVERAGE = 1152 * 128 * 125;
  auto kept_to_average = [](std::int64_t phase) {  // in 1 / 44,100 of a byte
    return [phase](long k) { return long((std::int64_t(k) * AVERAGE + phase) / 44'100); };
  };
  struct Row {
    const char* name;
    long frames;
    std::function<long(long)> start;
  };
  const std::vector<Row> rows = {
      {"kept to the average from a phase of 0.95, runs all padded", 460'853, kept_to_average(41'895)},
      {"kept to the average from a phase of 0", 460'853, kept_to_average(0)},
      {"kept to the average, 6 h", 826'875, kept_to_average(20'000)},
      {"never padded", 460'853, [](long k) { return k * MadeFrames::SHORTEST; }},
      {"always padded", 460'853, [](long k) { return k * (MadeFrames::SHORTEST + 1); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MadeFrames made(row.frames, row.start);
    CountingStream stream(made);
    bounds::RawFile raw(&stream);
    const long end = mpeg::audio_end(raw, 0);
    stream.read = 0;
    EXPECT_EQ(mpeg::stream_seconds(raw, stream, 0, end), std::uint64_t(row.frames) * 1152 / 44'100);
    EXPECT_LT(stream.read, 256u << 10);
  }
}
