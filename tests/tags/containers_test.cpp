// RIFF WAVE chunks and MP4 boxes walked within a bound: both readers refuse a file of too many, at a
// small cost, and read every other file as TagLib reads the whole file.
#include "libs/track/containers.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/wavfile.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "libs/track/read_limits.h"
#include "libs/track/tags.h"
#include "support/log_capture.h"
#include "tags/mp4_edit.h"
#include "tags/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::TempDir;

namespace {

// At most this much of a file is read by either reader (the fixtures' streams are a few tens of
// kilobytes; TagLib reads a file of empty chunks a buffer at a time, chunk after chunk).
constexpr std::uint64_t READ_BOUND = 1 << 20;
// Many more units than the bound, few enough to keep the fixtures small.
constexpr std::size_t MANY = 262'144;

std::string le32(std::uint32_t n) {
  return {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
}

std::string be32(std::uint32_t n) {
  return {char((n >> 24) & 0xFF), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

std::string be64(std::uint64_t n) { return be32(std::uint32_t(n >> 32)) + be32(std::uint32_t(n)); }

std::string repeated(const std::string& unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Runs ffmpeg quietly with `args`.
void run_ffmpeg(const std::string& args) {
  const std::string cmd = "timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
}

// The bytes ffmpeg writes of a tone (8 kHz) and `inputs`, with `args` before the output file.
std::string ffmpeg_output(const TempDir& dir, const std::string& inputs, const std::string& args,
                          const std::string& seconds = "2.5") {
  const fs::path out = dir / "ffmpeg.out";
  run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + seconds + " " + inputs + " " + args + " '" +
             out.string() + "'");
  return orvale::testing::read_file(out);
}

// What the readers give for a file: the track's title and length or its failure, and the pictures.
struct Reading {
  std::optional<AppError::Kind> failure;
  std::string title;
  std::string artist;
  std::uint32_t duration = 0;
  std::optional<std::size_t> pictures;
};

// A file refused as junk.
const Reading JUNK{AppError::Kind::TagRead, {}, {}, 0, std::nullopt};

Reading our_reading(const fs::path& file) {
  Reading out;
  std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
  const auto track = get_track_from_file(file.string());
  EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND) << "track reader";
  if (track) {
    out.title = track->title;
    out.artist = track->artists.front();
    out.duration = track->duration;
  } else {
    out.failure = track.error().kind();
  }
  before = orvale::testing::bytes_read_by_this_thread();
  if (const auto pictures = read_primary_tag_pictures(file.string())) out.pictures = pictures->size();
  EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND) << "cover reader";
  return out;
}

void fill_from_id3v2(Reading& out, TagLib::ID3v2::Tag& tag, std::uint32_t duration) {
  out.title = tag.title().to8Bit(true);
  out.artist = tag.artist().to8Bit(true);
  out.duration = duration;
}

// TagLib's own reading of a whole WAV file: the primary tag is its ID3v2 tag, the stream its
// properties (the cover reader does not ask for those).
Reading taglib_wav_reading(const fs::path& file) {
  TagLib::RIFF::WAV::File wav(file.c_str(), true, TagLib::AudioProperties::Average);
  Reading out;
  if (wav.hasID3v2Tag()) out.pictures = wav.ID3v2Tag()->frameList("APIC").size();
  const auto* props = wav.audioProperties();
  if (!props || props->sampleRate() <= 0)
    out.failure = AppError::Kind::TagRead;
  else if (!wav.hasID3v2Tag())
    out.failure = AppError::Kind::ID3NoTags;
  else
    fill_from_id3v2(out, *wav.ID3v2Tag(), std::uint32_t(props->lengthInMilliseconds() / 1000));
  return out;
}

Reading taglib_mp4_reading(const fs::path& file) {
  TagLib::MP4::File mp4(file.c_str(), true, TagLib::AudioProperties::Average);
  Reading out;
  if (!mp4.isValid()) {
    out.failure = AppError::Kind::TagRead;
  } else if (!mp4.hasMP4Tag()) {
    out.failure = AppError::Kind::ID3NoTags;
  } else {
    out.title = mp4.tag()->title().to8Bit(true);
    out.artist = mp4.tag()->artist().to8Bit(true);
    out.duration = std::uint32_t(mp4.audioProperties()->lengthInMilliseconds() / 1000);
    out.pictures = mp4.tag()->contains("covr") ? mp4.tag()->item("covr").toCoverArtList().size() : 0;
  }
  return out;
}

enum class Expected { AsTagLibReadsIt, Junk };

using orvale::testing::mp4::Hole;

struct Case {
  Case(std::string name, std::string bytes, Expected expected = Expected::AsTagLibReadsIt,
       std::string taglib_reads = {}, std::vector<Hole> holes = {})
      : name(std::move(name)),
        bytes(std::move(bytes)),
        junk(expected == Expected::Junk),
        taglib_reads(std::move(taglib_reads)),
        holes(std::move(holes)) {}
  std::string name;
  std::string bytes;
  bool junk;                 // both readers refuse it; else they read it as TagLib reads the whole file
  std::string taglib_reads;  // when not empty, the file TagLib's reading is taken from instead
  std::vector<Hole> holes;   // in the file and in the one TagLib's reading is taken from
  bool holes_in_taglib_reads = true;
};

void check_cases(const std::vector<Case>& cases, const std::string& extension,
                 Reading (*taglib_reading)(const fs::path&)) {
  TempDir dir;
  orvale::testing::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / ("x." + extension);
    Reading expected = JUNK;
    if (!c.junk) {
      orvale::testing::mp4::write_with_holes(file, c.taglib_reads.empty() ? c.bytes : c.taglib_reads,
                                             c.holes_in_taglib_reads ? c.holes : std::vector<Hole>{});
      expected = taglib_reading(file);
      if (!expected.failure && expected.title.empty()) expected.title = file.filename().string();
    }
    orvale::testing::mp4::write_with_holes(file, c.bytes, c.holes);
    const Reading got = our_reading(file);
    EXPECT_EQ(got.failure, expected.failure);
    EXPECT_EQ(got.title, expected.title);
    EXPECT_EQ(got.artist, expected.artist);
    EXPECT_EQ(got.duration, expected.duration);
    EXPECT_EQ(got.pictures, expected.pictures);
  }
}

std::string rendered_id3v2(const std::string& title, bool cover) {
  TagLib::ID3v2::Tag tag;
  tag.setTitle(title);
  tag.setArtist("Artist");
  if (cover) {
    auto* front = new TagLib::ID3v2::AttachedPictureFrame;
    front->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    front->setMimeType("image/png");
    front->setPicture(TagLib::ByteVector("PNG!", 4));
    tag.addFrame(front);
  }
  const TagLib::ByteVector bytes = tag.render();
  return std::string(bytes.data(), bytes.size());
}

// A RIFF chunk; an odd size is followed by a zero padding byte unless `pad` is false.
std::string chunk(const std::string& name, const std::string& data, bool pad = true) {
  return name + le32(std::uint32_t(data.size())) + data + (data.size() % 2 && pad ? std::string(1, '\0') : "");
}

std::string riff_wave(const std::string& chunks) {
  return "RIFF" + le32(std::uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// The chunks of a RIFF file after its 12-byte header, as written (offset of each header).
std::vector<std::pair<std::string, std::size_t>> chunks_of(const std::string& bytes) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto size = std::size_t(static_cast<unsigned char>(bytes[at + 4])) |
                      std::size_t(static_cast<unsigned char>(bytes[at + 5])) << 8 |
                      std::size_t(static_cast<unsigned char>(bytes[at + 6])) << 16 |
                      std::size_t(static_cast<unsigned char>(bytes[at + 7])) << 24;
    out.emplace_back(bytes.substr(at, 4), at);
    at += 8 + size + size % 2;
  }
  return out;
}

std::size_t chunk_at(const std::string& bytes, const std::string& name) {
  for (const auto& [found, at] : chunks_of(bytes))
    if (found == name) return at;
  throw std::runtime_error("no chunk " + name);
}

}  // namespace

// A RIFF WAVE file's chunks are walked as TagLib walks them (names, sizes past the end, padding bytes
// after odd sizes), at most MAX_UNITS of them: real files made by ffmpeg, with an ID3 chunk added,
// read as TagLib reads them whole, for the track and the cover alike; a file of more chunks (TagLib
// takes seconds over a few hundred thousand empty ones) is refused as junk from its first kilobytes,
// and so is a file with a format or fact chunk larger than a format chunk can be (TagLib reads them
// whole: one of 1 GiB, or 1,000 of 16 MiB, took it seconds and a gigabyte).
TEST(RiffChunks, WalkedAsTagLibWalksThemWithinABound) {
  TempDir made;
  const std::string tag = chunk("ID3 ", rendered_id3v2("Tagged", true));
  // ffmpeg's own chunks: format, broadcast extension and INFO list (whose title is not read), data.
  const std::string pcm =
      ffmpeg_output(made, "", "-ac 1 -c:a pcm_s16le -write_bext 1 -metadata title=InfoTitle -f wav");
  // 20,001 8-bit samples: an odd data chunk with its padding byte, then a peak envelope chunk.
  const std::string odd = ffmpeg_output(made, "",
                                        "-af atrim=end_sample=20001 -ac 1 -c:a pcm_u8 -write_peak on "
                                        "-peak_format 1 -f wav");
  const std::string adpcm = ffmpeg_output(made, "", "-ac 1 -c:a adpcm_ms -f wav");  // with a fact chunk
  const std::string rf64 = ffmpeg_output(made, "", "-ac 1 -c:a pcm_s16le -rf64 always -f wav");
  const std::string untagged = orvale::testing::read_file(orvale::testing::audio_template("wav"));
  const std::string body = untagged.substr(12);  // fmt and data of the fixture's tone
  const std::string empty = chunk("JUNK", "");
  const auto tagged_with = [&](const std::string& chunks) { return riff_wave(body + chunks + tag); };
  std::string streaming = pcm + tag;  // sizes a writer that cannot seek leaves
  streaming.replace(chunk_at(streaming, "data") + 4, 4, le32(0xFFFFFFFF));
  const int within = containers::MAX_UNITS - 3;  // beside fmt, data and the tag
  // An ID3v2.3 tag of a title and an artist, with or without an extended header (its size, which does
  // not count its own four bytes, flags and padding size).
  const auto v23 = [](bool extended) {
    const auto text_frame = [](const std::string& id, const std::string& text) {
      return id + be32(std::uint32_t(text.size() + 1)) + std::string(3, '\0') + text;
    };
    const std::string body =
        (extended ? be32(6) + std::string(6, '\0') : "") + text_frame("TIT2", "Tagged") + text_frame("TPE1", "Artist");
    const auto size = body.size();
    return std::string("ID3\x03\x00", 5) + char(extended ? 0x40 : 0) +
           std::string{char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F),
                       char(size & 0x7F)} +
           body;
  };
  constexpr std::uint32_t THREE_GIB = 3U << 30;
  // The stream's chunks alone: its 16 bytes of format, its data chunk.
  const std::string fmt = untagged.substr(20, 16);
  const std::string data = untagged.substr(36);
  ASSERT_EQ(data.substr(0, 4), "data");
  constexpr auto MAX_FORMAT = std::uint32_t(containers::MAX_STREAM_CHUNK);
  constexpr std::uint32_t GIB = 1U << 30;
  constexpr std::uint32_t SIXTEEN_MIB = 16U << 20;
  std::vector<Hole> zero_fact_holes;
  for (std::size_t i = 1; i <= 1000; ++i) zero_fact_holes.push_back({12 + body.size() + 8 * i, SIXTEEN_MIB});
  // TagLib takes the sample count of the first fact chunk whose count is not zero.
  const std::size_t fact = chunk_at(adpcm, "fact");
  const std::string adpcm_with_zero_facts =
      riff_wave(adpcm.substr(12, fact - 12) + repeated(chunk("fact", le32(0)), 2) + adpcm.substr(fact));

  const std::vector<Case> cases = {
      {"ffmpeg's PCM with an ID3 chunk", pcm + tag},
      {"ffmpeg's odd 8-bit data then its peak chunk, an ID3 chunk", odd + tag},
      {"ffmpeg's ADPCM with a fact chunk, an ID3 chunk", adpcm + tag},
      {"ffmpeg's RF64, an ID3 chunk", rf64 + tag},
      {"data of unknown size, an ID3 chunk", streaming},
      {"the ID3 chunk first", riff_wave(tag + body)},
      {"an ID3v2.3 tag with an extended header, which TagLib misreads", tagged_with(chunk("ID3 ", v23(true))),
       Expected::AsTagLibReadsIt, tagged_with(chunk("ID3 ", v23(false)))},
      {"two ID3 chunks: the first is the primary tag",
       riff_wave(body + chunk("id3 ", rendered_id3v2("First", false)) + tag)},
      {"an odd chunk and its padding byte", tagged_with(chunk("odd ", "abc"))},
      {"an odd chunk without a padding byte", tagged_with(chunk("odd ", "abc", false))},
      {"an odd data chunk last, without a padding byte",
       riff_wave(tag + chunk("fmt ", untagged.substr(20, 16)) + chunk("data", std::string(20001, '\x80'), false))},
      {"the ID3 chunk cut short", (pcm + tag).substr(0, pcm.size() + 100)},
      {"the data chunk cut short", pcm.substr(0, pcm.size() - 100)},
      {"bytes after the chunks that are not a chunk", pcm + tag + std::string(2000, '\x01')},
      {"no ID3 chunk", pcm},
      {"a 3 GiB data chunk, then the ID3 chunk",
       riff_wave(chunk("fmt ", untagged.substr(20, 16)) + "data" + le32(THREE_GIB) + tag),
       Expected::AsTagLibReadsIt,
       {},
       {{12 + 24 + 8, THREE_GIB}}},
      {std::to_string(containers::MAX_UNITS) + " chunks in all", tagged_with(repeated(empty, within))},
      {std::to_string(containers::MAX_UNITS + 1) + " chunks in all", tagged_with(repeated(empty, within + 1)),
       Expected::Junk},
      {"262,144 empty chunks, then the ID3 chunk", tagged_with(repeated(empty, MANY)), Expected::Junk},
      {"262,144 empty chunks, no ID3 chunk", riff_wave(body + repeated(empty, MANY)), Expected::Junk},
      {"an empty format chunk before the stream's", riff_wave(chunk("fmt ", "") + body + tag)},
      {"fact chunks of no samples before ffmpeg's", adpcm_with_zero_facts + tag},
      {"a format chunk of " + std::to_string(MAX_FORMAT) + " bytes",
       riff_wave("fmt " + le32(MAX_FORMAT) + fmt + std::string(1, '\0') + data + tag),
       Expected::AsTagLibReadsIt,
       {},
       {{12 + 8 + 16, MAX_FORMAT - 16}}},
      {"a format chunk of " + std::to_string(MAX_FORMAT + 1) + " bytes",
       riff_wave("fmt " + le32(MAX_FORMAT + 1) + fmt + data + tag),
       Expected::Junk,
       {},
       {{12 + 8 + 16, MAX_FORMAT + 1 - 16}}},
      {"a 1 GiB format chunk, no ID3 chunk",
       riff_wave("fmt " + le32(GIB) + fmt + data),
       Expected::Junk,
       {},
       {{12 + 8 + 16, GIB - 16}}},
      {"1,000 fact chunks of 16 MiB of zeros",
       riff_wave(body + repeated("fact" + le32(SIXTEEN_MIB), 1000) + tag),
       Expected::Junk,
       {},
       zero_fact_holes},
  };
  check_cases(cases, "wav", taglib_wav_reading);
}

namespace {

std::string box(const std::string& type, const std::string& payload) {
  return be32(std::uint32_t(8 + payload.size())) + type + payload;
}

std::size_t box_size(const std::string& bytes, std::size_t at) {
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
  return size;
}

// Where the top-level box of `type` starts.
std::size_t box_at(const std::string& bytes, const std::string& type) {
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    if (bytes.compare(at + 4, 4, type) == 0) return at;
    if (box_size(bytes, at) < 8) break;
    at += box_size(bytes, at);
  }
  throw std::runtime_error("no box " + type);
}

// Movie boxes each holding the next, the innermost empty: only their headers.
std::string nested_movie_boxes(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += be32(std::uint32_t(8 * (depth - i))) + "moov";
  return out;
}

}  // namespace

// An MP4 file's top-level boxes are walked up to the first movie box, and the boxes TagLib reads in it
// counted, at most MAX_UNITS in all and MAX_BOX_DEPTH deep; TagLib is given the movie box alone. Real
// files made by ffmpeg (tags and a cover, the movie box before or after the media data, 64-bit and
// to-the-end sizes, a fragmented file of far more boxes after its movie box) read as TagLib reads them
// whole, for the track and the cover alike. A file of too many boxes before or in its movie box
// (TagLib takes seconds over a few hundred thousand empty ones), or nested too deep (TagLib's reading
// overflows the stack) is refused as junk from its first kilobytes.
TEST(Mp4Boxes, OnlyTheMovieBoxIsReadWithinABound) {
  TempDir made;
  const fs::path cover = made / "cover.png";
  run_ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + cover.string() + "'");
  const std::string tags = "-metadata title=Tagged -metadata artist=Artist";
  const std::string with_cover = "-map 0:a -map 1:v -c:v copy -disposition:v attached_pic";
  const std::string inputs = "-i '" + cover.string() + "'";
  // ffmpeg writes an 8-byte free box, the media data, then the movie box.
  const std::string last = ffmpeg_output(made, inputs, with_cover + " -ac 1 -c:a aac " + tags + " -f ipod");
  const std::string first =
      ffmpeg_output(made, inputs, with_cover + " -ac 1 -c:a aac " + tags + " -movflags +faststart -f ipod");
  // One AAC frame (128 ms at 8 kHz) a fragment, for two minutes.
  const std::string fragmented =
      ffmpeg_output(made, "", "-ac 1 -c:a aac " + tags + " -frag_duration 100000 -f mp4", "120");
  const fs::path three_gp = made / "tagged.3gp";
  orvale::testing::make_tagged(three_gp, orvale::testing::items({{"TITLE", {"Tagged"}}, {"ARTIST", {"Artist"}}}));

  // The free box and the media data's header made one 64-bit header: the media stays where it was.
  std::string wide = last;
  const std::size_t mdat = box_at(wide, "mdat");
  ASSERT_EQ(box_at(wide, "free"), mdat - 8);
  const std::uint64_t mdat_size = box_at(wide, "moov") - mdat + 8;
  wide.replace(mdat - 8, 16, be32(1) + "mdat" + be64(mdat_size));
  std::string to_the_end = first;  // the media data last, its size 0: to the end of the file
  to_the_end.replace(box_at(to_the_end, "mdat"), 4, be32(0));
  // Four zero bytes closing the movie box (as QuickTime may close a list of boxes), the media data after
  // it: TagLib reads a box header there across the movie box's end, and takes its size of 0.
  std::string terminated = first;
  const std::size_t first_moov = box_at(first, "moov");
  const std::size_t first_moov_end = first_moov + box_size(first, first_moov);
  ASSERT_LT(first_moov_end, first.size());
  terminated.insert(first_moov_end, 4, '\0');
  terminated.replace(first_moov, 4, be32(std::uint32_t(first_moov_end + 4 - first_moov)));
  const std::size_t ftyp_end = box_at(last, "free");
  // A 64-bit media data box of 5 GiB (zeros in a sparse file): stepped over, never read.
  constexpr std::uint64_t FIVE_GIB = std::uint64_t(5) << 30;
  const std::string huge =
      last.substr(0, ftyp_end) + be32(1) + "mdat" + be64(FIVE_GIB + 16) + last.substr(box_at(last, "moov"));
  const auto after_ftyp = [&](const std::string& boxes) {
    return last.substr(0, ftyp_end) + boxes + last.substr(ftyp_end);
  };
  const std::string empty = box("free", "");
  // Empty boxes at the end of the movie box, the last box of the file.
  std::string stuffed = last + repeated(empty, MANY);
  const std::size_t moov = box_at(last, "moov");
  stuffed.replace(moov, 4, be32(std::uint32_t(last.size() - moov + MANY * 8)));
  const std::string ftyp = last.substr(0, box_at(last, "free"));
  const std::string deep = ftyp + nested_movie_boxes(100'000);
  constexpr std::uint64_t LARGEST = std::numeric_limits<std::int64_t>::max();

  const std::vector<Case> cases = {
      {"ffmpeg's tags and cover, the movie box last", last},
      {"the same, the movie box first", first},
      {"the media data's size in 64 bits", wide},
      {"the media data to the end of the file", to_the_end},
      {"the movie box closed by four zero bytes", terminated},
      {"5 GiB of media data before the movie box", huge, Expected::AsTagLibReadsIt, {}, {{ftyp_end + 16, FIVE_GIB}}},
      {"fragmented, over 1,800 boxes after the movie box", fragmented},
      {"a tagged 3gp", orvale::testing::read_file(three_gp)},
      {"600 empty boxes before the movie box", after_ftyp(repeated(empty, 600))},
      {"262,144 empty boxes after the movie box", last + repeated(empty, MANY), Expected::AsTagLibReadsIt, last},
      {"a broken box before the movie box", after_ftyp(be32(4) + "free")},
      {"the movie box cut short", last.substr(0, last.size() - 100)},
      {"no movie box", last.substr(0, moov)},
      {"movie boxes nested " + std::to_string(containers::MAX_BOX_DEPTH) + " deep",
       ftyp + nested_movie_boxes(containers::MAX_BOX_DEPTH)},
      {"262,144 empty boxes before the movie box", after_ftyp(repeated(empty, MANY)), Expected::Junk},
      {"262,144 empty boxes in the movie box", stuffed, Expected::Junk},
      {"movie boxes nested " + std::to_string(containers::MAX_BOX_DEPTH + 1) + " deep",
       ftyp + nested_movie_boxes(containers::MAX_BOX_DEPTH + 1), Expected::Junk},
      {"movie boxes nested 100,000 deep", deep, Expected::Junk},
      // Sizes up to the largest offset a file can have: the walk steps to the end of such a box
      // without a sum that overflows.
      {"a box of 2^63 - 1 bytes, the whole file (16 bytes)", be32(1) + "free" + be64(LARGEST), Expected::Junk},
      {"a box after the file type box, to the largest offset",
       ftyp + be32(1) + "free" + be64(LARGEST - ftyp.size()) + last.substr(ftyp.size()), Expected::Junk},
      {"a box after the file type box, past the largest offset",
       ftyp + be32(1) + "free" + be64(LARGEST - ftyp.size() + 1) + last.substr(ftyp.size()), Expected::Junk},
      {"a box of 2^64 - 1 bytes", ftyp + be32(1) + "free" + be64(~std::uint64_t(0)) + last.substr(ftyp.size()),
       Expected::Junk},
  };
  check_cases(cases, "m4a", taglib_mp4_reading);
}

namespace {

namespace mp4 = orvale::testing::mp4;

// Boxes of `type` nested 100,000 deep behind a first header of `size` (a 64-bit one when `wide`).
std::string deep_boxes(std::uint64_t size, bool wide) {
  return (wide ? mp4::be32(1) + "trak" + mp4::be64(size) : mp4::be32(std::uint32_t(size)) + "trak") +
         mp4::nested("trak", 100'000, wide);
}

// `file` with an empty box put last inside the box at the end of `path`, a box of free space holding
// `hidden` right after that one, and the empty box made to run 8 bytes past its container's end, to
// where `hidden` starts: TagLib goes on from there, the readers cut the box at its container's end.
// Without `hidden`, the last box inside runs 8 bytes into what follows. What the readers read is that
// of the file with no box past its end (`before`).
struct Overrun {
  std::string before;
  std::string after;
};

Overrun overrun_into(const std::string& file, const std::vector<std::string>& path, const std::string& hidden) {
  Overrun out{file, {}};
  const auto boxes = mp4::find_path(out.before, path);
  const std::size_t container = boxes.back();
  if (!hidden.empty()) {
    const std::size_t end = mp4::end_of(out.before, container);
    mp4::insert(out.before, end, mp4::box("free", ""), boxes);
    mp4::insert(out.before, end + 8, mp4::box("free", hidden),
                std::vector<std::size_t>(boxes.begin(), boxes.end() - 1));
  }
  const std::size_t last = mp4::last_inner(out.before, container);
  out.after = out.before;
  mp4::set_size(out.after, last, mp4::size_at(out.after, last) + 8);
  return out;
}

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& type : path) out += (out.empty() ? "" : "/") + type;
  return out;
}

}  // namespace

// TagLib is given the movie box rebuilt from the boxes the walk accepted, so that its own walk, which
// goes on after a box from where the box says it ends, is the walk's: a box running past its
// container's end (at any level, in 32 or 64 bits) is cut there, and what TagLib would have found
// past it (here boxes nested 100,000 deep, which overflow its stack) is never seen; boxes nested too
// deep within the movie's own structure are refused as junk. The boxes TagLib reads whole are bounded
// in size: a track's handler box past MAX_HEADER_BOX (one of 1 GiB, 60 tracks of 64 MiB ones) is junk
// at once; an item past its bound (a cover past bounds::MAX_COVER_BYTES, a title past MAX_ITEM_BYTES)
// is left out and the other items read, and so is a cover's picture past it with those before it. An
// item is cut at its first data atom shorter than its header (TagLib takes each for one running to the
// item's end: a copy of the rest each); an item of more atoms than MAX_UNITS is junk.
TEST(Mp4Boxes, TheMovieIsRebuiltFromTheBoxesWalked) {
  TempDir made;
  const fs::path cover = made / "cover.png";
  run_ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + cover.string() + "'");
  const std::string args =
      "-map 0:a -map 1:v -c:v copy -disposition:v attached_pic -ac 1 -c:a aac "
      "-metadata title=Tagged -metadata artist=Artist -f ipod";
  const std::string inputs = "-i '" + cover.string() + "'";
  const std::string last = ffmpeg_output(made, inputs, args);  // the movie box last in the file
  const std::string first = ffmpeg_output(made, inputs, args + " -movflags +faststart");

  std::vector<Case> cases;
  const std::vector<std::vector<std::string>> levels = {
      {"moov"},
      {"moov", "udta"},
      {"moov", "udta", "meta"},
      {"moov", "udta", "meta", "ilst"},
      {"moov", "trak"},
      {"moov", "trak", "mdia"},
      {"moov", "trak", "mdia", "minf"},
      {"moov", "trak", "mdia", "minf", "stbl"},
      {"moov", "trak", "mdia", "minf", "stbl", "stsd"},
  };
  for (const auto& path : levels)
    for (const bool wide : {false, true}) {
      const auto shape = overrun_into(last, path, deep_boxes(wide ? std::uint64_t(1) << 62 : 0xFFFFFF00, wide));
      cases.push_back(
          {"a box past the end of " + joined(path) + ", then boxes nested 100,000 deep" + (wide ? " in 64 bits" : ""),
           shape.after, Expected::AsTagLibReadsIt, shape.before});
    }
  for (const auto& path : {levels[3], levels[8]}) {
    const auto shape = overrun_into(first, path, "");
    cases.push_back({"a box past the end of " + joined(path) + ", the movie box first", shape.after,
                     Expected::AsTagLibReadsIt, shape.before});
  }

  // As the crafted file was: the movie box's last box a user data box whose box runs past its end and
  // the movie's, then a box of 8 bytes, the header of a box of 0xFFFFFF00 bytes, and boxes nested
  // 100,000 deep (in 32 or 64 bits). Only the rebuilt movie is read; TagLib's reading of the whole file
  // is taken from the file without that end. The same inside the movie box, where the walk finds the
  // boxes nested too deep: junk.
  for (const bool wide : {false, true}) {
    const std::string runs_past = wide ? mp4::be32(1) + "free" + mp4::be64(16 + 8) : mp4::be32(8 + 8) + "free";
    const std::string fits = wide ? mp4::be32(1) + "free" + mp4::be64(16) : mp4::be32(8) + "free";
    const std::string tail = mp4::box("free", "") + deep_boxes(0xFFFFFF00, wide);
    const auto with_user_data = [&](const std::string& inner, const std::string& after) {
      std::string file = last;
      mp4::insert(file, file.size(), mp4::box("udta", inner), {mp4::find_path(file, {"moov"})[0]});
      return file + after;
    };
    cases.push_back({std::string("the crafted file that overflowed TagLib's stack") + (wide ? ", in 64 bits" : ""),
                     with_user_data(runs_past, tail), Expected::AsTagLibReadsIt, with_user_data(fits, "")});
    std::string inside = last;
    mp4::insert(inside, inside.size(), mp4::box("udta", runs_past) + tail, {mp4::find_path(inside, {"moov"})[0]});
    cases.push_back(
        {std::string("the same inside the movie box") + (wide ? ", in 64 bits" : ""), inside, Expected::Junk});
  }

  // The last item's size 0: it runs to its container's end, which is also the file's.
  std::string to_the_end = last;
  mp4::set_size(to_the_end,
                mp4::last_inner(to_the_end, mp4::find_path(to_the_end, {"moov", "udta", "meta", "ilst"})[3]), 0);
  cases.push_back({"the last item's size 0", to_the_end});
  // A box inside the movie smaller than its header: TagLib refuses the file.
  std::string broken = last;
  mp4::insert(broken, broken.size(), mp4::box("udta", mp4::be32(4) + "free"), {mp4::find_path(broken, {"moov"})[0]});
  cases.push_back({"a broken box in the movie box", broken});
  // A meta box without its version and flags whose one box is a 64-bit header cut short: left out,
  // TagLib is given an empty full meta box (else it would step 4 bytes past the box's end). TagLib
  // refuses the whole file (it reads the 64-bit size past the end); the readers read the rest.
  std::string cut_meta = last;
  mp4::insert(cut_meta, cut_meta.size(), mp4::box("udta", mp4::box("meta", mp4::be32(1) + "hdlr")),
              {mp4::find_path(cut_meta, {"moov"})[0]});
  cases.push_back({"a meta box of a 64-bit header cut short", cut_meta, Expected::AsTagLibReadsIt, last});
  // A meta box without its version and flags, as QuickTime writes it.
  std::string quicktime = last;
  const auto meta_path = mp4::find_path(quicktime, {"moov", "udta", "meta"});
  quicktime.erase(meta_path[2] + 8, 4);
  mp4::grow(quicktime, meta_path, std::uint64_t(-4));
  cases.push_back({"a meta box without version and flags", quicktime});

  // The handler box of the track, grown by a hole of zeros to `size` bytes.
  const auto handler_of = [&](std::uint64_t size) {
    std::string file = last;
    const auto boxes = mp4::find_path(file, {"moov", "trak", "mdia", "hdlr"});
    const std::size_t end = mp4::end_of(file, boxes.back());
    const std::uint64_t by = size - mp4::size_at(file, boxes.back());
    mp4::grow(file, boxes, by);
    return std::make_pair(file, std::vector<Hole>{{end, by}});
  };
  for (const std::uint64_t size : {std::uint64_t(containers::MAX_HEADER_BOX),
                                   std::uint64_t(containers::MAX_HEADER_BOX + 1), std::uint64_t(1) << 30}) {
    auto [file, holes] = handler_of(size);
    cases.push_back({"a handler box of " + std::to_string(size) + " bytes",
                     file,
                     size <= std::uint64_t(containers::MAX_HEADER_BOX) ? Expected::AsTagLibReadsIt : Expected::Junk,
                     {},
                     holes});
  }
  // 60 tracks that are not sound before the sound track, each no more than a handler box of 64 MiB
  // in its media box (what TagLib reads of a track that is not sound).
  {
    std::vector<Hole> holes;
    const std::string file = mp4::with_text_tracks(last, 60, 64U << 20, holes);
    cases.push_back({"60 tracks with handler boxes of 64 MiB", file, Expected::Junk, {}, holes});
  }

  // An item grown by a hole of `by` zeros at the end of its data box; TagLib's reading is that of the
  // file as it was with the item renamed, so that it is no cover or title.
  const auto item_grown = [&](const std::string& item, std::uint64_t by, const std::string& renamed) {
    std::string file = last;
    const auto boxes = mp4::find_path(file, {"moov", "udta", "meta", "ilst", item, "data"});
    const std::size_t end = mp4::end_of(file, boxes.back());
    std::string taglib_reads = file;
    taglib_reads.replace(boxes[4] + 4, 4, renamed);
    mp4::grow(file, boxes, by);
    Case grown("an item " + item + " grown by " + std::to_string(by) + " bytes", file, Expected::AsTagLibReadsIt,
               taglib_reads, {{end, by}});
    grown.holes_in_taglib_reads = false;
    return grown;
  };
  const std::string cover_data = orvale::testing::read_file(cover);
  cases.push_back(item_grown("covr", bounds::MAX_COVER_BYTES - cover_data.size() + 1, "cov_"));
  cases.push_back(item_grown("covr", std::uint64_t(1) << 30, "cov_"));
  cases.push_back(item_grown("\xA9nam", containers::MAX_ITEM_BYTES, "_nam"));

  // The file with `bytes` put before or after the atoms of an item; with an item renamed, so that it
  // is no title or cover.
  const std::vector<std::string> ilst = {"moov", "udta", "meta", "ilst"};
  const auto item_with = [&](const std::string& item, const std::string& bytes, bool at_end) {
    std::string file = last;
    auto path = ilst;
    path.push_back(item);
    const auto boxes = mp4::find_path(file, path);
    mp4::insert(file, at_end ? mp4::end_of(file, boxes.back()) : boxes.back() + 8, bytes, boxes);
    return file;
  };
  const auto renamed = [&](const std::string& item, const std::string& name) {
    std::string file = last;
    auto path = ilst;
    path.push_back(item);
    file.replace(mp4::find_path(file, path).back() + 4, 4, name);
    return file;
  };
  // Data atoms of 12 bytes, which TagLib takes each for one running to the item's end: a copy of the
  // rest each, which grows with the square of their number (21,845 in 256 KiB took it 4 GB).
  constexpr std::size_t SHORT_ATOMS = 2048;
  const auto short_atoms = [](std::uint32_t flags) {
    return repeated(mp4::be32(12) + "data" + mp4::be32(flags), SHORT_ATOMS);
  };
  cases.push_back({"the title, then 2,048 data atoms of 12 bytes", item_with("\xA9nam", short_atoms(1), true),
                   Expected::AsTagLibReadsIt, last});
  cases.push_back({"the cover, then 2,048 data atoms of 12 bytes", item_with("covr", short_atoms(14), true),
                   Expected::AsTagLibReadsIt, last});
  // Cut at its first atom of 12 bytes: TagLib's first value would start in the atoms after it.
  cases.push_back({"2,048 data atoms of 12 bytes, then the title's", item_with("\xA9nam", short_atoms(1), false),
                   Expected::AsTagLibReadsIt, renamed("\xA9nam", "_nam")});
  // An item of more atoms than a file has boxes: junk, as a movie box of as many boxes is.
  cases.push_back(
      {"the title, then " + std::to_string(containers::MAX_UNITS) + " empty data atoms",
       item_with("\xA9nam", repeated(mp4::be32(16) + "data" + mp4::be32(1) + mp4::be32(0), containers::MAX_UNITS),
                 true),
       Expected::Junk});
  {  // The title's data atom running 8 bytes past its item: TagLib reads it up to the item's end.
    std::string file = last;
    auto path = ilst;
    path.insert(path.end(), {"\xA9nam", "data"});
    const std::size_t data = mp4::find_path(file, path).back();
    mp4::set_size(file, data, mp4::size_at(file, data) + 8);
    cases.push_back({"the title's data atom running past its item", file});
  }
  {  // The title item in 64 bits: TagLib reads its atoms from the size's upper half, and no title.
    std::string file = last;
    auto path = ilst;
    path.push_back("\xA9nam");
    const auto boxes = mp4::find_path(file, path);
    const std::uint64_t size = mp4::size_at(file, boxes.back());
    file.replace(boxes.back(), 8, mp4::be32(1) + "\xA9nam" + mp4::be64(size + 8));
    mp4::grow(file, std::vector<std::size_t>(boxes.begin(), boxes.end() - 1), 8);
    cases.push_back({"the title item in 64 bits", file});
  }
  {  // Covers judged one by one: ffmpeg's, one of bounds::MAX_COVER_BYTES (zeros in a hole), ffmpeg's
    // again. The second is left out: it is past the limit with the first.
    auto path = ilst;
    path.insert(path.end(), {"covr", "data"});
    const std::size_t data = mp4::find_path(last, path).back();
    const std::string picture = last.substr(data, mp4::size_at(last, data));
    const auto big = std::uint64_t(bounds::MAX_COVER_BYTES);
    std::string file =
        item_with("covr", mp4::be32(std::uint32_t(16 + big)) + "data" + mp4::be32(14) + mp4::be32(0) + picture, true);
    path.pop_back();
    const auto boxes = mp4::find_path(file, path);
    const std::size_t hole = mp4::end_of(file, boxes.back()) - picture.size();
    mp4::grow(file, boxes, big);
    Case covers("the cover, one of " + std::to_string(big) + " bytes, the cover again", file, Expected::AsTagLibReadsIt,
                item_with("covr", picture, true), {{hole, big}});
    covers.holes_in_taglib_reads = false;
    cases.push_back(covers);
  }
  check_cases(cases, "m4a", taglib_mp4_reading);
}
