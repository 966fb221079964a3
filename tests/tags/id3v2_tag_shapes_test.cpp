// Valid ID3v2 tags of the shapes TagLib 1.13 misreads: an ID3v2.3 extended header, an ID3v2.4 footer
// or extended header, with and without unsynchronisation.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/track/id3v2_frames.h"
#include "libs/track/tags.h"
#include "tags/audio_fixtures.h"
#include "tags/counting_stream.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::TempDir;

namespace {

std::string syncsafe(std::size_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

std::string be32(std::size_t n) {
  return {char((n >> 24) & 0xFF), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

// The unsynchronisation scheme: a zero byte after every 0xFF that a zero or a byte of 0xE0 or more
// follows, and after a last 0xFF.
std::string unsynchronised(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] != '\xFF') continue;
    const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (next == 0 || next >= 0xE0) out += '\0';
  }
  return out;
}

// A frame of ID3v2.`version` (3 or 4); `flags` are the second flag byte (0x02: unsynchronised in 2.4).
std::string frame(int version, const std::string& id, const std::string& body, char flags = 0) {
  return id + (version == 3 ? be32(body.size()) : syncsafe(body.size())) + '\0' + flags + body;
}

std::string text_frame(int version, const std::string& id, const std::string& text) {
  return frame(version, id, '\0' + text);  // Latin-1
}

// Picture bytes that need unsynchronisation: 0xFF followed by 0xE0 or more, by zero, and at the end.
const std::string PICTURE("\x89PNG\xFF\xE0\xFF\x00\x01\xFF\xFF", 11);

std::string picture_body() { return std::string("\0image/png\0\x03\0", 13) + PICTURE; }

// Title, artist, a front cover, and last a short track number: the frame a misread end loses.
std::string frames(int version, bool unsync_picture = false) {
  const std::string picture = unsync_picture ? frame(version, "APIC", unsynchronised(picture_body()), '\x02')
                                             : frame(version, "APIC", picture_body());
  return text_frame(version, "TIT2", "Title") + text_frame(version, "TPE1", "Artist") + picture +
         text_frame(version, "TRCK", "7");
}

// A tag of `version` with the header `flags` around `body` (extended header, frames, padding); with
// flag 0x10 (2.4), its footer after it.
std::string tag(int version, char flags, const std::string& body) {
  const std::string size = syncsafe(body.size());
  std::string out = std::string("ID3") + char(version) + '\0' + flags + size + body;
  if (flags & 0x10) out += std::string("3DI") + char(version) + '\0' + flags + size;
  return out;
}

constexpr char UNSYNC = char(0x80), EXTENDED = 0x40, FOOTER = 0x10;

// ID3v2.3 extended header: its size (6 or 10, without its own four bytes), flags, padding size, CRC.
std::string v23_extended(std::size_t padding, const std::string& crc = "") {
  return be32(crc.empty() ? 6 : 10) + (crc.empty() ? std::string(2, '\0') : std::string("\x80\0", 2)) + be32(padding) +
         crc;
}

// ID3v2.4 extended header: its syncsafe size (with its own bytes), one flag byte, the flags' data.
std::string v24_extended(const std::string& flag_data = "", char flags = 0) {
  return syncsafe(6 + flag_data.size()) + '\x01' + flags + flag_data;
}

struct Shape {
  const char* name;
  std::string tag;
  bool taglib_misreads;  // TagLib 1.13 on its own
};

std::vector<Shape> shapes() {
  const std::string crc_with_sync("\xFF\x00\xFF\xE5", 4);
  return {
      {"2.3, an extended header", tag(3, EXTENDED, v23_extended(0) + frames(3)), true},
      {"2.3, an extended header with a CRC", tag(3, EXTENDED, v23_extended(0, crc_with_sync) + frames(3)), true},
      {"2.3, an extended header, padding", tag(3, EXTENDED, v23_extended(200) + frames(3) + std::string(200, '\0')),
       true},
      {"2.3 unsynchronised, an extended header with a CRC",
       tag(3, char(UNSYNC | EXTENDED), unsynchronised(v23_extended(0, crc_with_sync) + frames(3))), true},
      {"2.3 unsynchronised, an extended header, padding",
       tag(3, char(UNSYNC | EXTENDED), unsynchronised(v23_extended(50) + frames(3)) + std::string(50, '\0')), true},
      {"2.3, the extended header flag without an extended header", tag(3, EXTENDED, frames(3)), false},
      {"2.3, plain", tag(3, 0, frames(3)), false},
      {"2.4, a footer", tag(4, FOOTER, frames(4)), true},
      {"2.4, an extended header", tag(4, EXTENDED, v24_extended() + frames(4)), true},
      {"2.4, an extended header with a CRC",
       tag(4, EXTENDED, v24_extended(std::string("\x05\x01\x7F\x7F\x7F\x7F", 6), 0x20) + frames(4)), true},
      {"2.4, an extended header and a footer", tag(4, char(EXTENDED | FOOTER), v24_extended() + frames(4)), true},
      {"2.4 unsynchronised frames, a footer", tag(4, char(UNSYNC | FOOTER), frames(4, true)), true},
      {"2.4, an extended header, padding", tag(4, EXTENDED, v24_extended() + frames(4) + std::string(100, '\0')),
       false},
      {"2.4, plain", tag(4, 0, frames(4)), false},
  };
}

// What TagLib 1.13 reads of a tag on its own: whether both the first and the last frame are there.
bool taglib_reads_every_frame(const std::string& bytes) {
  TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
  TagLib::ByteVectorStream stream(data);
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.hasID3v2Tag()) return false;
  const auto& frames = file.ID3v2Tag()->frameListMap();
  return frames.contains("TIT2") && frames.contains("TRCK");
}

}  // namespace

// Every frame of these tags is read, in .mp3 and .aac files alike, by the track reader and the cover
// reader; the stream after the tag keeps its length. TagLib 1.13 on its own still misreads the shapes
// marked so: when it no longer does, the reader's workaround for them can go.
TEST(Id3v2, TagShapesTagLibMisreads) {
  TempDir dir;
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    EXPECT_EQ(taglib_reads_every_frame(shape.tag), !shape.taglib_misreads);
    for (const char* extension : {"mp3", "aac"}) {
      SCOPED_TRACE(extension);
      const fs::path file = dir / ("x." + std::string(extension));
      const std::string stream = orvale::testing::read_file(orvale::testing::audio_template(extension));
      orvale::testing::write_file(file, shape.tag + stream);
      auto track = get_track_from_file(file.string());
      ASSERT_TRUE(track) << track.error().display();
      EXPECT_EQ(track->title, "Title");
      EXPECT_EQ(track->artists, std::vector<std::string>{"Artist"});
      EXPECT_EQ(track->track_no, 7u);
      EXPECT_EQ(track->duration, 2u);
      const auto pictures = read_primary_tag_pictures(file.string());
      ASSERT_TRUE(pictures);
      ASSERT_EQ(pictures->size(), 1u);
      EXPECT_EQ((*pictures)[0].type, 3);
      EXPECT_EQ((*pictures)[0].data, PICTURE);
    }
  }
}

namespace {

// An ID3v2.4 frame whose size is written as a plain number, as iTunes writes it.
std::string plain_size_frame(const std::string& id, const std::string& body) {
  return id + be32(body.size()) + std::string(2, '\0') + body;
}

// `size` bytes of text that zlib shrinks by about half, the same for every call.
std::string hex_text(std::size_t size) {
  std::string out;
  std::uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245 + 12345;
    out += "0123456789abcdef"[(x >> 16) & 0xF];
  }
  return out;
}

std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           uLong(bytes.size()));
  out.resize(size);
  return out;
}

// A compressed frame of ID3v2.`version` holding the zlib stream `zlib`, said to inflate to `declared`
// bytes (in 2.4 with its data length indicator and, when `unsync`, unsynchronised on its own).
std::string zlib_frame(int version, const std::string& id, std::size_t declared, const std::string& zlib,
                       bool unsync = false) {
  if (version == 3) return frame(3, id, be32(declared) + zlib, char(0x80));
  const std::string data = syncsafe(declared) + zlib;
  return unsync ? frame(4, id, unsynchronised(data), 0x0B) : frame(4, id, data, 0x09);
}

// A compressed frame of ID3v2.`version` holding `body` deflated.
std::string compressed_frame(int version, const std::string& id, const std::string& body, bool unsync = false) {
  return zlib_frame(version, id, body.size(), deflated(body), unsync);
}

// A compressed TXXX frame holding `text`, and a compressed artist of `text`.
std::string compressed_txxx(int version, const std::string& text, bool unsync = false) {
  return compressed_frame(version, "TXXX", std::string("\0note\0", 6) + text, unsync);
}
std::string compressed_artist(int version, const std::string& text, bool unsync = false) {
  return compressed_frame(version, "TPE1", '\0' + text, unsync);
}

struct Reading {
  std::string title, artist;
  unsigned track_no = 0;
  std::vector<std::size_t> pictures;
  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
  *os << "{" << r.title << ", " << r.artist.size() << " bytes of artist, " << r.track_no << ", " << r.pictures.size()
      << " pictures}";
}

Reading taglib_whole_reading(const fs::path& path) {
  TagLib::MPEG::File file(path.c_str(), false);
  Reading out;
  if (!file.hasID3v2Tag()) return out;
  const auto* tag = file.ID3v2Tag();
  out.title = tag->title().to8Bit(true);
  out.artist = tag->artist().to8Bit(true);
  out.track_no = tag->track();
  for (auto* f : tag->frameList("APIC"))
    out.pictures.push_back(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)->picture().size());
  return out;
}

Reading our_reading(const fs::path& path) {
  Reading out;
  const auto track = get_track_from_file(path.string());
  if (!track) return out;
  out.title = track->title;
  if (!track->artists.empty()) out.artist = track->artists.front();
  out.track_no = track->track_no.value_or(0);
  if (const auto pictures = read_primary_tag_pictures(path.string()))
    for (const auto& p : *pictures) out.pictures.push_back(p.data.size());
  return out;
}

// A one-second MP3 of ffmpeg's behind `tag`, in `dir`.
fs::path mp3_behind(const TempDir& dir, const std::string& tag) {
  static const std::string stream = orvale::testing::read_file(orvale::testing::audio_template("mp3"));
  const fs::path file = dir / "x.mp3";
  orvale::testing::write_file(file, tag + stream);
  return file;
}

}  // namespace

// Frames TagLib reads by its leniencies for iTunes' tags, and compressed frames, are read as TagLib
// reads the whole file: none are lost, and a frame after them neither.
TEST(Id3v2, ITunesAndCompressedFramesReadAsTagLibReads) {
  const std::string long_artist(255, 'a');
  const std::string comment = std::string("\0eng\0", 5) + std::string(251, 'c');  // 256 bytes: syncsafe 128
  const std::string title = text_frame(4, "TIT2", "Title"), artist = text_frame(4, "TPE1", "Artist");
  const std::string track = text_frame(4, "TRCK", "7");
  const std::string v23_frames =
      text_frame(3, "TIT2", "Title") + text_frame(3, "TPE1", "Artist") + text_frame(3, "TRCK", "7");
  const std::string compressible = hex_text(20000);  // deflates to about 10 KB
  struct Row {
    const char* name;
    std::string tag;
  };
  const std::vector<Row> rows = {
      {"2.3, iTunes' 2.2 ids",
       tag(3, 0,
           text_frame(3, std::string("TT2\0", 4), "Title") + text_frame(3, std::string("TP1\0", 4), "Artist") +
               frame(3, std::string("PIC\0", 4), picture_body()) + text_frame(3, std::string("TRK\0", 4), "7"))},
      {"2.4, a comment of iTunes' plain size, frames after it",
       tag(4, 0, title + plain_size_frame("COMM", comment) + artist + track)},
      {"2.4, an artist of iTunes' plain size, last but for a picture",
       tag(4, 0, title + track + plain_size_frame("TPE1", '\0' + long_artist) + frame(4, "APIC", picture_body()))},
      {"2.3, two compressed frames of 10 KB, the artist the second",
       tag(3, 0,
           compressed_txxx(3, compressible) + compressed_artist(3, compressible) + text_frame(3, "TIT2", "Title") +
               text_frame(3, "TRCK", "7"))},
      {"2.4, two compressed frames of 10 KB, the artist the second",
       tag(4, 0, compressed_txxx(4, compressible) + compressed_artist(4, compressible) + title + track)},
      {"2.4, two compressed frames unsynchronised on their own, the artist the second",
       tag(4, 0, compressed_txxx(4, compressible, true) + compressed_artist(4, compressible, true) + title + track)},
      // A frame of 20 KB that inflates to 20 MiB is left out; the frames after it are not.
      {"2.3, a compressed frame past the text bound, frames after it",
       tag(3, 0, compressed_txxx(3, std::string(20 << 20, ' ')) + v23_frames)},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = mp3_behind(dir, row.tag);
    const Reading expected = taglib_whole_reading(file);
    ASSERT_EQ(expected.title, "Title");
    EXPECT_EQ(our_reading(file), expected);
  }
}

// A frame of ID3v2.4 whose data length indicator says more than the frame holds made TagLib take its
// text from the frames after it, to the tag's end, for each such frame: it is left out. An honest
// indicator is read as TagLib reads it.
TEST(Id3v2, FramesWithADataLengthIndicatorPastTheirEndAreLeftOut) {
  const auto indicated = [](const std::string& id, std::size_t indicator, const std::string& text) {
    return frame(4, id, syncsafe(indicator) + '\0' + text).replace(9, 1, 1, '\x01');
  };
  const std::string title = text_frame(4, "TIT2", "Title"), artist = text_frame(4, "TPE1", "Artist");
  struct Row {
    const char* name;
    std::string tag;
  };
  const std::vector<Row> rows = {
      {"an indicator past the tag, then the title", tag(4, 0, indicated("TIT2", 0x0FFFFFFF, "Bad") + title + artist)},
      {"an indicator one byte past the frame, then the title", tag(4, 0, indicated("TIT2", 5, "Bad") + title + artist)},
      {"an honest indicator", tag(4, 0, indicated("TIT2", 6, "Title") + artist)},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = mp3_behind(dir, row.tag);
    const Reading got = our_reading(file);
    EXPECT_EQ(got.title, "Title");
    EXPECT_EQ(got.artist, "Artist");
  }
}

namespace {

// A zlib stream of `blocks` empty stored blocks, which inflate to nothing, then, when `ended`, a last
// empty block and the checksum of nothing.
std::string empty_stored_blocks(std::size_t blocks, bool ended) {
  std::string out("\x78\x01", 2);
  out.reserve(out.size() + 5 * (blocks + 1) + 4);
  for (std::size_t i = 0; i < blocks; ++i) out.append("\0\0\0\xFF\xFF", 5);
  if (ended) out += std::string("\x01\0\0\xFF\xFF", 5) + be32(1);
  return out;
}

// Where a frame lies in a tag: its header at `start`, its data from `data` to `end`.
struct Extent {
  long start, data, end;
};

}  // namespace

// A compressed frame is judged from its own bytes, read in blocks: the tag a block at a time, a frame's
// data no further than the frame's end, and not at all when the frame cannot be kept whatever it
// inflates to (compressed bytes longer than any encoder writes of what the frame may inflate to, a
// picture when pictures are left out). Before, a compressed frame's data was read anew from its start
// in blocks running on to the tag's end, and taken a byte at a time to the frame's end when its zlib
// stream inflated to nothing; pictures were inflated to be left out. The frames kept are those kept
// before, but for the frames of empty stored blocks no encoder writes (10 MiB, 7.5 MB), which were
// kept after inflating them whole.
TEST(Id3v2, CompressedFramesJudgedFromTheirOwnBytesInBlocks) {
  constexpr long BLOCK = bounds::ID3V2_BLOCK;
  const std::string title3 = text_frame(3, "TIT2", "Title"), title4 = text_frame(4, "TIT2", "Title");
  const std::string text = hex_text(200'000);  // deflates to about 100 KB
  const std::size_t four_mib = (4 << 20) / 5;  // empty stored blocks in 4 MiB
  // Frames of about 100 and 400 bytes, at most as many as the walk reads.
  std::vector<std::string> small3, small4, small3_ids, small4_ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string body = '\0' + hex_text(100) + std::to_string(i);
    small3.push_back(i % 2 ? compressed_frame(3, "TXXX", body) : frame(3, "TXXX", body));
    small3_ids.push_back("TXXX");
  }
  for (int i = 0; i < 1000; ++i) {
    // Over 127 bytes: a syncsafe size is checked against the next frame's place. Those not compressed
    // have a data length indicator.
    const std::string body = '\0' + hex_text(400 + i);
    small4.push_back(i % 2 ? compressed_frame(4, "TXXX", body) : frame(4, "TXXX", syncsafe(body.size()) + body, 1));
    small4_ids.push_back("TXXX");
  }
  small3.push_back(title3);
  small3_ids.push_back("TIT2");
  small4.push_back(title4);
  small4_ids.push_back("TIT2");
  struct Row {
    const char* name;
    int version;
    char flags;  // the tag's
    std::vector<std::string> frames;
    bounds::Pictures pictures;
    std::vector<std::string> kept;
    std::size_t most_reads;  // 0: three a block of the tag, and four
  };
  const auto none = bounds::Pictures::LeftOut;
  const std::vector<Row> rows = {
      {"2.3, 4 MiB of empty stored blocks never ended, then a title",
       3,
       0,
       {zlib_frame(3, "TXXX", 100, empty_stored_blocks(four_mib, false)), title3},
       none,
       {"TIT2"},
       0},
      {"2.4, 4 MiB of empty stored blocks ended, then a title",
       4,
       0,
       {zlib_frame(4, "TXXX", 0, empty_stored_blocks(four_mib, true)), title4},
       none,
       {"TXXX", "TIT2"},
       0},
      {"2.3, 200 KB of text deflated, then a title",
       3,
       0,
       {compressed_txxx(3, text), title3},
       none,
       {"TXXX", "TIT2"},
       0},
      {"2.4, a cover of 200 KB deflated, pictures kept",
       4,
       0,
       {compressed_frame(4, "APIC", picture_body() + text), title4},
       bounds::Pictures::Kept,
       {"APIC", "TIT2"},
       0},
      // The tag's header, a block, the id after the frame (its syncsafe size checked), a block there.
      {"2.4, the same, pictures left out: its data not read",
       4,
       0,
       {compressed_frame(4, "APIC", picture_body() + text), title4},
       none,
       {"TIT2"},
       4},
      {"2.3, 20 MiB of spaces in 20 KB, past the text bound",
       3,
       0,
       {compressed_txxx(3, std::string(20 << 20, ' ')), title3},
       none,
       {"TIT2"},
       0},
      {"2.3, 17 MiB of empty stored blocks, past the text bound on their own: their data not read",
       3,
       0,
       {zlib_frame(3, "TXXX", 0, empty_stored_blocks((17 << 20) / 5, true)), title3},
       none,
       {"TIT2"},
       3},
      // Nor is a frame's whose compressed bytes are longer than any encoder writes of the 6 MiB of text
      // the budget has left beside them.
      {"2.3, 10 MiB of empty stored blocks ended: their data not read",
       3,
       0,
       {zlib_frame(3, "TXXX", 0, empty_stored_blocks((10 << 20) / 5, true)), title3},
       none,
       {"TIT2"},
       3},
      {"2.3, 1,000 frames of 100 bytes, every other one compressed", 3, 0, small3, none, small3_ids, 0},
      {"2.4, 1,000 frames of 400 bytes, every other one compressed", 4, 0, small4, none, small4_ids, 0},
      {"2.3 unsynchronised as a whole, 200 KB of text deflated, then a title",
       3,
       char(0x80),
       {compressed_txxx(3, text), title3},
       none,
       {"TXXX", "TIT2"},
       0},
      // 7.5 MB once resynchronised (10.5 MB stored): no encoder writes that much for the 6 MB of text the
      // budget has left beside the frame's bytes.
      {"2.4, 7.5 MB of empty stored blocks never ended, unsynchronised on their own",
       4,
       0,
       {zlib_frame(4, "TXXX", 0, empty_stored_blocks(1'500'000, false), true), title4},
       none,
       {"TIT2"},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool whole_unsync = row.flags & UNSYNC;
    std::string body;
    std::vector<Extent> extents;
    for (const auto& f : row.frames) {
      const long start = 10 + long(body.size());
      body += whole_unsync ? unsynchronised(f) : f;
      extents.push_back({start, start + 10, 10 + long(body.size())});
    }
    const std::string bytes = tag(row.version, row.flags, body + std::string(100, '\0'));
    TagLib::ByteVectorStream inner(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    orvale::testing::CountingStream stream(inner);
    bounds::TagBudget budget(row.pictures);
    const auto frames = bounds::id3v2_frames(stream, 0, long(bytes.size()), budget);
    ASSERT_TRUE(frames);

    std::vector<std::string> kept;
    for (const auto& piece : frames->frames) {
      ASSERT_GE(piece.inner_from, 0);
      kept.push_back(bytes.substr(std::size_t(piece.inner_from), 4));
    }
    EXPECT_EQ(kept, row.kept);

    // Every read of a frame's data ends by the frame's end, and is a block long but for the last. (In a
    // tag unsynchronised as a whole the walk reads every byte, in blocks that run on past the frames.)
    std::vector<std::string> stray;
    for (const auto& read : stream.reads)
      for (const auto& e : extents) {
        if (whole_unsync || read.at < e.data || read.at >= e.end) continue;
        const long read_end = read.at + long(read.asked);
        if (read_end > e.end || (long(read.asked) < BLOCK && read_end < e.end))
          stray.push_back(std::to_string(read.asked) + " bytes at " + std::to_string(read.at) + " in the frame from " +
                          std::to_string(e.start) + " to " + std::to_string(e.end));
      }
    EXPECT_TRUE(stray.empty()) << stray.size() << " reads, the first " << stray.front();
    // A block, a frame running on past it and its next frame's id read apart from the walk's block.
    EXPECT_LE(stream.reads.size(), row.most_reads ? row.most_reads : 3 * (bytes.size() / BLOCK) + 4);
    // Each byte once, and a compressed frame's twice when the tag is unsynchronised as a whole (stepped
    // over, then inflated); a frame id looked for past a frame read on its own.
    EXPECT_LE(stream.read, (whole_unsync ? 2 : 1) * bytes.size() + 4 * row.frames.size());
  }
}
