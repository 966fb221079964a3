// FLAC metadata blocks, Ogg pages and ID3v2 frames walked within bounds: files of too many units are
// refused at a small cost, a stream behind stacked ID3v2 tags is read from its start, and large units
// (padding, pictures) are neither read nor held; every other file reads as TagLib reads the whole file.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libs/track/ogg_pages.h"
#include "libs/track/read_limits.h"
#include "libs/track/tags.h"
#include "support/log_capture.h"
#include "tags/audio_fixtures.h"
#include "tags/sparse_layout.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::items;
using orvale::testing::make_tagged;
using orvale::testing::TempDir;

namespace {

// What a read of a small stream may read: its few tens of kilobytes and the readers' bounded looks.
constexpr std::uint64_t READ_BOUND = 1 << 20;
constexpr std::uint64_t MIB = 1 << 20;

std::string be32(std::uint32_t n) {
  return {char((n >> 24) & 0xFF), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}
std::string le32(std::uint32_t n) {
  return {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
}
std::string syncsafe(std::uint64_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

using Layout = orvale::testing::SparseLayout;

std::string tagged_bytes(const TempDir& dir, const std::string& extension) {
  const fs::path file = dir / ("tagged." + extension);
  make_tagged(file, items({{"TITLE", {"T"}}, {"ARTIST", {"A"}}}));
  return orvale::testing::read_file(file);
}

// --- FLAC -------------------------------------------------------------------------------------------

std::string flac_block(int type, const std::string& contents, bool last = false) {
  std::string header = be32(std::uint32_t(contents.size()));
  header[0] = char(type | (last ? 0x80 : 0));
  return header + contents;
}

// A FLAC file's parts: the STREAMINFO block's and the Vorbis comment block's contents, the audio.
struct FlacParts {
  std::string streaminfo, comment, audio;
};

FlacParts flac_parts(const std::string& file) {
  FlacParts parts;
  std::size_t at = 4;
  for (bool last = false; !last;) {
    last = (static_cast<unsigned char>(file[at]) & 0x80) != 0;
    const int type = file[at] & 0x7F;
    const std::size_t length = (std::size_t(static_cast<unsigned char>(file[at + 1])) << 16) |
                               (std::size_t(static_cast<unsigned char>(file[at + 2])) << 8) |
                               static_cast<unsigned char>(file[at + 3]);
    if (type == 0) parts.streaminfo = file.substr(at + 4, length);
    if (type == 4) parts.comment = file.substr(at + 4, length);
    at += 4 + length;
  }
  parts.audio = file.substr(at);
  return parts;
}

// A PICTURE block's contents of `size` bytes: a front cover (PNG) whose data is zeros (a hole).
std::string flac_picture_head(std::uint32_t size) {
  const std::string mime = "image/png";
  std::string head =
      be32(3) + be32(std::uint32_t(mime.size())) + mime + be32(0) + be32(0) + be32(0) + be32(0) + be32(0);
  return head + be32(std::uint32_t(size - head.size() - 4));
}

// --- Ogg --------------------------------------------------------------------------------------------

// An Ogg file's pages, split into those that hold the `header_packets` header packets and the rest.
struct OggParts {
  std::string headers, audio;
};

OggParts ogg_parts(const std::string& file, int header_packets) {
  std::size_t at = 0;
  int packets = 0;
  while (packets < header_packets) {
    const auto segments = static_cast<unsigned char>(file[at + 26]);
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      const auto lacing = static_cast<unsigned char>(file[at + 27 + i]);
      size += lacing;
      if (lacing < 255) ++packets;
    }
    at += size;
  }
  return {file.substr(0, at), file.substr(at)};
}

// An Ogg page without segments.
std::string empty_ogg_page(std::uint32_t sequence) {
  return std::string("OggS\0\0", 6) + std::string(8, '\0') + le32(0x1234) + le32(sequence) + std::string(4, '\0') +
         '\0';
}

// --- ID3v2 ------------------------------------------------------------------------------------------

std::string id3v2_frame(int version, const std::string& id, const std::string& body) {
  return id + (version == 3 ? be32(std::uint32_t(body.size())) : syncsafe(body.size())) + std::string(2, '\0') + body;
}

std::string text_frame(int version, const std::string& id, const std::string& text) {
  return id3v2_frame(version, id, '\0' + text);
}

std::string id3v2_header(int version, char flags, std::uint64_t body) {
  return std::string("ID3") + char(version) + '\0' + flags + syncsafe(body);
}

// An APIC frame's start, for a front cover (PNG) whose data runs to `size` bytes of frame body.
std::string apic_head(int version, std::uint64_t size) {
  const std::string body_head = std::string("\0image/png\0\x03\0", 13);
  return id3v2_frame(version, "APIC", "").substr(0, 4) + (version == 3 ? be32(std::uint32_t(size)) : syncsafe(size)) +
         std::string(2, '\0') + body_head;
}

// --- Readings ---------------------------------------------------------------------------------------

// What the readers give for a file, and how much they read of it.
struct Reading {
  std::optional<AppError::Kind> failure;
  std::string title;
  std::uint32_t duration = 0;
  std::optional<std::uint32_t> track_no;
  std::optional<std::vector<std::size_t>> picture_sizes;
  std::uint64_t track_read = 0, cover_read = 0;
};

Reading our_reading(const fs::path& file) {
  Reading out;
  std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
  const auto track = get_track_from_file(file.string());
  out.track_read = orvale::testing::bytes_read_by_this_thread() - before;
  if (track) {
    out.title = track->title;
    out.duration = track->duration;
    out.track_no = track->track_no;
  } else {
    out.failure = track.error().kind();
  }
  before = orvale::testing::bytes_read_by_this_thread();
  if (const auto pictures = read_primary_tag_pictures(file.string())) {
    out.picture_sizes.emplace();
    for (const auto& p : *pictures) out.picture_sizes->push_back(p.data.size());
  }
  out.cover_read = orvale::testing::bytes_read_by_this_thread() - before;
  return out;
}

// A table row: a file, what both readers must give, and how much they may read.
struct Row {
  std::string name;
  std::function<Layout()> layout;
  std::optional<AppError::Kind> failure;  // none: the title "T" and a duration of 2 s are read
  std::optional<std::vector<std::size_t>> picture_sizes;
  std::uint64_t track_bound = READ_BOUND;
  std::uint64_t cover_bound = READ_BOUND;
};

void check_rows(const std::vector<Row>& rows, const std::string& extension) {
  TempDir dir;
  orvale::testing::LogCapture log;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + "." + extension);
    const fs::path file = dir / ("x." + extension);
    row.layout().write(file);
    const Reading got = our_reading(file);
    EXPECT_EQ(got.failure, row.failure);
    if (!row.failure) {
      EXPECT_EQ(got.title, "T");
      EXPECT_EQ(got.duration, 2u);
    }
    EXPECT_EQ(got.picture_sizes, row.picture_sizes);
    EXPECT_LT(got.track_read, row.track_bound) << "track reader";
    EXPECT_LT(got.cover_read, row.cover_bound) << "cover reader";
    fs::remove(file);
  }
}

using Sizes = std::vector<std::size_t>;
const auto JUNK = AppError::Kind::TagRead;

}  // namespace

// The metadata blocks are counted like RIFF chunks and MP4 boxes: a file of more than a real file
// has is refused after the first thousand, whatever they are; blocks neither reader needs (padding,
// seek tables, applications) are never read, however large.
TEST(FlacBlocks, CountedAndNeverReadWhenUnused) {
  TempDir dir;
  const FlacParts flac = flac_parts(tagged_bytes(dir, "flac"));
  const std::string streaminfo = flac_block(0, flac.streaminfo);
  const std::string comment = flac_block(4, flac.comment);
  const auto repeated = [](const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
  };
  const auto with_blocks = [&](const std::string& blocks, const std::string& last) {
    return [=] { return Layout().add("fLaC" + streaminfo + blocks + last + flac.audio); };
  };
  const std::vector<Row> rows = {
      {"1,000,000 empty padding blocks, no comment",
       with_blocks(repeated(flac_block(1, ""), 1'000'000), flac_block(1, "", true)), JUNK, std::nullopt},
      {"1,000,000 empty seek tables",
       with_blocks(repeated(flac_block(3, ""), 1'000'000), flac_block(4, flac.comment, true)), JUNK, std::nullopt},
      {"500,000 application blocks",
       with_blocks(repeated(flac_block(2, "appl"), 500'000), flac_block(4, flac.comment, true)), JUNK, std::nullopt},
      {"1,000 empty padding blocks, then the comment",
       with_blocks(repeated(flac_block(1, ""), 1000), flac_block(4, flac.comment, true)), std::nullopt, Sizes{}},
      {"64 padding blocks of 16 MiB, then the comment",
       [&] {
         Layout layout;
         layout.add("fLaC" + streaminfo + comment);
         for (int i = 0; i < 64; ++i) layout.add(flac_block(1, "").substr(0, 1) + "\xFF\xFF\xFF").zeros(0xFFFFFF);
         return layout.add(flac_block(2, "appl", true) + flac.audio);
       },
       std::nullopt, Sizes{}},
  };
  check_rows(rows, "flac");
}

// The last Ogg page is found near the file's end, and the pages between the header packets and it
// are never walked: a stream of 300,000 empty pages and 70 KB of junk after its last page is read, or
// refused for its damaged identification header, from its first and last few hundred kilobytes.
TEST(OggPages, LastPageFoundNearTheEnd) {
  TempDir dir;
  struct Codec {
    std::string extension, id_magic;
    int header_packets;
  };
  for (const Codec& codec : {Codec{"ogg", "\x01vorbis", 3}, Codec{"opus", "OpusHead", 2}}) {
    const OggParts ogg = ogg_parts(tagged_bytes(dir, codec.extension), codec.header_packets);
    std::string empty_pages;
    for (std::uint32_t i = 0; i < 300'000; ++i) empty_pages += empty_ogg_page(i);
    const std::string junk(70'000, 'x');
    std::string damaged = ogg.headers;
    damaged[damaged.find(codec.id_magic) + codec.id_magic.size() - 1] ^= 0x20;
    // TagLib's Vorbis reader reads the comment without the identification header when it is not asked
    // for the stream's properties, as the cover reader does not ask; its Opus reader does not.
    const std::optional<Sizes> damaged_pictures = codec.extension == "ogg" ? std::optional(Sizes{}) : std::nullopt;
    const std::vector<Row> rows = {
        {"empty pages, junk at the end, a damaged identification header",
         [&] { return Layout().add(damaged + empty_pages + ogg.audio + junk); }, JUNK, damaged_pictures},
        {"empty pages, junk at the end", [&] { return Layout().add(ogg.headers + empty_pages + ogg.audio + junk); },
         std::nullopt, Sizes{}},
        {"2 MiB of junk at the end (the pages after the headers walked)",
         [&] { return Layout().add(ogg.headers + ogg.audio + std::string(2 * MIB, 'x')); }, std::nullopt, Sizes{},
         4 * MIB, 4 * MIB},
        // The search back from the end once went round for ever from a capture pattern at the second
        // byte of the window it searches.
        {"zeros at the end, a false capture pattern at the second byte of the last 256 KiB",
         [&] {
           std::string zeros(300'000, '\0');
           zeros.replace(zeros.size() - 256 * 1024 + 1, 5, std::string("OggS\x01", 5));
           return Layout().add(ogg.headers + ogg.audio + zeros);
         },
         std::nullopt, Sizes{}, 4 * MIB, 4 * MIB},
    };
    check_rows(rows, codec.extension);
  }
}

namespace {

// A file that is rewritten while it is read: its bytes as given, until a read has taken the Ogg page
// header at `page` whole; from then on the page's capture pattern is gone.
class PageChangedOnceRead : public TagLib::ByteVectorStream {
 public:
  PageChangedOnceRead(const std::string& bytes, long page)
      : TagLib::ByteVectorStream(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()))),
        page_(page),
        header_end_(std::min<long>(page + 27 + 255, long(bytes.size()))) {}
  bool changed() const { return changed_; }
  TagLib::ByteVector readBlock(unsigned long length) override {
    const long at = tell();
    TagLib::ByteVector out = TagLib::ByteVectorStream::readBlock(length);
    if (!changed_ && at <= page_ && at + long(out.size()) >= header_end_) {
      (*data())[static_cast<unsigned int>(page_)] = 'X';
      changed_ = true;
    }
    return out;
  }

 private:
  long page_, header_end_;
  bool changed_ = false;
};

// Where the last of the pages that `pages` holds starts.
long last_ogg_page(const std::string& pages) {
  long last = 0;
  for (std::size_t at = 0; at < pages.size();) {
    last = long(at);
    const auto segments = static_cast<unsigned char>(pages[at + 26]);
    at += 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) at += static_cast<unsigned char>(pages[last + 27 + i]);
  }
  return last;
}

}  // namespace

// The stream's last page is read twice: once where it is found (near the file's end, or by walking the
// pages after the header packets) and once on its own. A file that changes between the two reads (a
// file being rewritten, or still downloading) is refused as one without a stream.
TEST(OggPages, ALastPageThatChangesBetweenReadsIsRefused) {
  TempDir dir;
  const OggParts ogg = ogg_parts(tagged_bytes(dir, "ogg"), 3);
  const long last = long(ogg.headers.size()) + last_ogg_page(ogg.audio);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"found near the end", ogg.headers + ogg.audio},
      {"found by walking the pages, past junk", ogg.headers + ogg.audio + std::string(300'000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagLib::ByteVectorStream unchanged(TagLib::ByteVector(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())));
    const auto read = ogg::ogg_stream(unchanged, ogg::vorbis(), bounds::Pictures::LeftOut);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->back().inner_from, last);
    PageChangedOnceRead changing(c.bytes, last);
    EXPECT_FALSE(ogg::ogg_stream(changing, ogg::vorbis(), bounds::Pictures::LeftOut));
    EXPECT_TRUE(changing.changed());
  }
}

// A FLAC or Ogg stream behind stacked ID3v2 tags is read from its start: TagLib never sees the tags,
// nor searches them for the stream's marker.
TEST(StackedId3v2, StreamReadFromItsStart) {
  TempDir dir;
  constexpr std::uint64_t TAG_BODY = (std::uint64_t(1) << 28) - 1;  // the largest: 256 MiB
  for (const char* extension : {"flac", "ogg", "opus"}) {
    const std::string stream = tagged_bytes(dir, extension);
    const std::vector<Row> rows = {
        {"16 stacked tags of 256 MiB",
         [&] {
           Layout layout;
           for (int i = 0; i < 16; ++i) layout.add(id3v2_header(3, 0, TAG_BODY)).zeros(TAG_BODY);
           return layout.add(stream);
         },
         std::nullopt, Sizes{}},
        {"16 stacked tags of 1 KiB",
         [&] {
           Layout layout;
           for (int i = 0; i < 16; ++i) layout.add(id3v2_header(4, 0, 1014)).zeros(1014);
           return layout.add(stream);
         },
         std::nullopt, Sizes{}},
    };
    check_rows(rows, extension);
  }
}

// A tag's padding is never read, a picture past the cover limit neither read nor kept (the cover
// reader keeps those within it), and the pictures a read keeps are bounded in all.
TEST(LargeItems, PaddingAndPicturesPastTheLimitAreNotHeld) {
  TempDir dir;
  constexpr std::uint64_t PADDING = 256 * MIB - 64;
  constexpr std::uint64_t OVER = bounds::MAX_COVER_BYTES + 1;
  constexpr std::uint64_t SMALL = 8 * MIB;
  // Tags: their layout alone; `wrap` places one in a file.
  const std::string title = text_frame(4, "TIT2", "T");
  const auto tag_rows = [&](const std::function<Layout(const Layout&)>& wrap) {
    return std::vector<Row>{
        {"256 MiB of padding",
         [=] { return wrap(Layout().add(id3v2_header(4, 0, title.size() + PADDING) + title).zeros(PADDING)); },
         std::nullopt, Sizes{}},
        {"a front cover past the limit",
         [=] {
           return wrap(Layout()
                           .add(id3v2_header(4, 0, 10 + OVER + title.size()) + apic_head(4, OVER))
                           .zeros(OVER - 13)
                           .add(title));
         },
         std::nullopt, Sizes{}},
        {"a front cover past the limit, unsynchronised (ID3v2.3)",
         [=] {
           const std::string v23_title = text_frame(3, "TIT2", "T");
           return wrap(Layout()
                           .add(id3v2_header(3, char(0x80), 10 + OVER + v23_title.size()) + apic_head(3, OVER))
                           .zeros(OVER - 13)
                           .add(v23_title));
         },
         // Resynchronised to be walked: read, not held.
         std::nullopt, Sizes{}, 2 * OVER, 2 * OVER},
        {"a front cover of 8 MiB",
         [=] {
           return wrap(Layout()
                           .add(id3v2_header(4, 0, 10 + SMALL + title.size()) + apic_head(4, SMALL))
                           .zeros(SMALL - 13)
                           .add(title));
         },
         std::nullopt, Sizes{SMALL - 13}, READ_BOUND, SMALL + READ_BOUND},
    };
  };
  for (const char* extension : {"mp3", "aac"}) {
    const std::string stream = orvale::testing::read_file(orvale::testing::audio_template(extension));
    check_rows(tag_rows([=](const Layout& tag) { return Layout().add(tag).add(stream); }), extension);
  }
  // A WAV file's ID3 chunk holds the tag, after the stream's chunks.
  const std::string wav = orvale::testing::read_file(orvale::testing::audio_template("wav"));
  check_rows(tag_rows([=](const Layout& tag) {
               const std::uint64_t riff = wav.size() - 8 + 8 + tag.size() + (tag.size() & 1);
               Layout layout;
               layout.add(wav.substr(0, 4) + le32(std::uint32_t(riff)) + wav.substr(8));
               layout.add("ID3 " + le32(std::uint32_t(tag.size()))).add(tag);
               if (tag.size() & 1) layout.zeros(1);
               return layout;
             }),
             "wav");

  // FLAC: 64 pictures of 16 MiB, of which the cover reader keeps the first two (32 MiB in all).
  const FlacParts flac = flac_parts(tagged_bytes(dir, "flac"));
  const std::string head = flac_picture_head(0xFFFFFF);
  const std::size_t picture_data = 0xFFFFFF - head.size();
  check_rows({{"64 pictures of 16 MiB",
               [&] {
                 Layout layout;
                 layout.add("fLaC" + flac_block(0, flac.streaminfo) + flac_block(4, flac.comment));
                 for (int i = 0; i < 64; ++i)
                   layout.add(flac_block(6, "", i == 63).substr(0, 1) + "\xFF\xFF\xFF" + head).zeros(picture_data);
                 return layout.add(flac.audio);
               },
               std::nullopt, Sizes{picture_data, picture_data}, READ_BOUND, 2 * 16 * MIB + READ_BOUND}},
             "flac");

  // Ogg: a METADATA_BLOCK_PICTURE comment field (Base64) past the limit, and one of 8 MiB.
  for (const char* extension : {"ogg", "opus"}) {
    const auto with_picture = [&](std::uint64_t size) {
      const fs::path file = dir / ("picture." + std::string(extension));
      make_tagged(file, items({{"TITLE", {"T"}}}));
      {
        std::unique_ptr<TagLib::File> tagged;
        TagLib::Ogg::XiphComment* comment = nullptr;
        if (std::string(extension) == "ogg") {
          auto* vorbis = new TagLib::Ogg::Vorbis::File(file.c_str());
          comment = vorbis->tag();
          tagged.reset(vorbis);
        } else {
          auto* opus = new TagLib::Ogg::Opus::File(file.c_str());
          comment = opus->tag();
          tagged.reset(opus);
        }
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setData(TagLib::ByteVector(static_cast<unsigned int>(size), '\0'));
        comment->addPicture(picture);
        tagged->save();
      }
      return orvale::testing::read_file(file);
    };
    const std::string over = with_picture(OVER);
    const std::string small = with_picture(SMALL);
    // TagLib writes such a packet on pages of a few kilobytes, each of whose headers is read (with the
    // buffer around it), never the packet whole.
    check_rows({{"a picture past the limit", [&] { return Layout().add(over); }, std::nullopt, Sizes{},
                 over.size() * 3 / 4, over.size() * 3 / 4},
                {"a picture of 8 MiB", [&] { return Layout().add(small); }, std::nullopt, Sizes{SMALL},
                 small.size() * 3 / 4, 3 * small.size()}},
               extension);
  }
}

namespace {

void run_ffmpeg(const std::string& args) {
  const std::string cmd = "timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
}

std::vector<std::size_t> sizes_of(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  std::vector<std::size_t> out;
  for (const auto* p : pictures) out.push_back(p->data().size());
  return out;
}

// TagLib's own reading of a whole file: the primary tag's title and artist, the stream's length and
// the primary tag's pictures.
struct WholeReading {
  std::string title, artist;
  std::uint32_t duration = 0;
  std::vector<std::size_t> pictures;
};

template <class F>
WholeReading whole_reading(F& file, const TagLib::Tag* tag) {
  WholeReading out;
  out.title = tag->title().to8Bit(true);
  out.artist = tag->artist().to8Bit(true);
  out.duration = std::uint32_t(file.audioProperties()->lengthInMilliseconds() / 1000);
  return out;
}

WholeReading taglib_whole_reading(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".flac") {
    TagLib::FLAC::File file(path.c_str(), TagLib::ID3v2::FrameFactory::instance(), true,
                            TagLib::AudioProperties::Average);
    auto out = whole_reading(file, file.xiphComment());
    out.pictures = sizes_of(file.pictureList());
    return out;
  }
  if (extension == ".ogg") {
    TagLib::Ogg::Vorbis::File file(path.c_str(), true, TagLib::AudioProperties::Average);
    auto out = whole_reading(file, file.tag());
    out.pictures = sizes_of(file.tag()->pictureList());
    return out;
  }
  if (extension == ".opus") {
    TagLib::Ogg::Opus::File file(path.c_str(), true, TagLib::AudioProperties::Average);
    auto out = whole_reading(file, file.tag());
    out.pictures = sizes_of(file.tag()->pictureList());
    return out;
  }
  TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Average);
  auto out = whole_reading(file, file.ID3v2Tag());
  for (auto* frame : file.ID3v2Tag()->frameList("APIC"))
    out.pictures.push_back(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture().size());
  return out;
}

// Adds a front cover of `bytes` to an Ogg file's comment.
template <class OggFile>
void add_ogg_picture(const fs::path& path, const std::string& bytes) {
  OggFile file(path.c_str());
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType("image/png");
  picture->setData(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
  file.tag()->addPicture(picture);
  file.save();
}

}  // namespace

// Files ffmpeg makes (tags, an attached cover where its muxer writes one, its padding and seek table)
// read as TagLib reads the whole file: the readers' bounds and rebuilt streams change nothing for them.
TEST(RealFiles, ReadAsTagLibReadsTheWholeFile) {
  TempDir dir;
  orvale::testing::LogCapture log;
  const fs::path png = dir / "cover.png";
  run_ffmpeg("-f lavfi -i color=red:s=64x64 -frames:v 1 '" + png.string() + "'");
  const std::string cover = orvale::testing::read_file(png);
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3.5 ";
  const std::string with_cover = "-i '" + png.string() + "' -map 0 -map 1 -c:v copy -disposition:v attached_pic ";
  const std::string tags = "-metadata title=Title -metadata artist=Artist ";
  struct FileRow {
    std::string name, args;
    std::function<void(const fs::path&)> after;
  };
  const std::vector<FileRow> rows = {
      {"tagged.flac", tone + tags, {}},
      {"cover.flac", tone + with_cover + tags, {}},
      {"tagged.ogg", tone + tags + "-c:a libvorbis", {}},
      {"cover.ogg", tone + tags + "-c:a libvorbis",
       [&](const fs::path& p) { add_ogg_picture<TagLib::Ogg::Vorbis::File>(p, cover); }},
      {"large-cover.ogg", tone + tags + "-c:a libvorbis",
       [&](const fs::path& p) { add_ogg_picture<TagLib::Ogg::Vorbis::File>(p, cover + std::string(3 * MIB, 'x')); }},
      {"tagged.opus", tone + tags + "-c:a libopus", {}},
      {"cover.opus", tone + tags + "-c:a libopus",
       [&](const fs::path& p) { add_ogg_picture<TagLib::Ogg::Opus::File>(p, cover); }},
      {"tagged.mp3", tone + tags, {}},
      {"cover.mp3", tone + with_cover + tags, {}},
      {"cover-v23.mp3", tone + with_cover + tags + "-id3v2_version 3", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir / row.name;
    run_ffmpeg(row.args + " '" + file.string() + "'");
    if (row.after) row.after(file);
    const WholeReading expected = taglib_whole_reading(file);
    ASSERT_EQ(expected.title, "Title");
    const auto track = get_track_from_file(file.string());
    ASSERT_TRUE(track) << track.error().display();
    EXPECT_EQ(track->title, expected.title);
    EXPECT_EQ(track->artists, std::vector<std::string>{expected.artist});
    EXPECT_EQ(track->duration, expected.duration);
    const auto pictures = read_primary_tag_pictures(file.string());
    ASSERT_TRUE(pictures);
    std::vector<std::size_t> sizes;
    for (const auto& p : *pictures) sizes.push_back(p.data.size());
    EXPECT_EQ(sizes, expected.pictures);
    if (row.name.starts_with("cover")) {
      EXPECT_EQ(sizes, std::vector<std::size_t>{cover.size()});
    }
  }
}
