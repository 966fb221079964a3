#include "libs/track/tags.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>

#include "libs/log/log.h"
#include "tags/audio_fixtures.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace orvale;
using orvale::testing::items;
using orvale::testing::make_tagged;
using orvale::testing::make_untagged;
using orvale::testing::TempDir;

namespace {

using orvale::testing::LogCapture;

std::string canonical_text(const fs::path& p) { return fs::canonical(p).string(); }

}  // namespace

TEST(TrackId, KnownValueOfACanonicalPath) {
  EXPECT_EQ(track_id_for_canonical_text("\\\\?\\C:\\Music\\a.mp3"), "b5b88ff3-84b8-3d6a-b0e1-0ba6f904a267");
}

TEST(TrackId, IsTheIdOfTheCanonicalPathAndLinksShareIt) {
  TempDir dir;
  fs::create_directories(dir / "real");
  make_untagged(dir / "real" / "a.mp3");
  fs::create_symlink(dir / "real", dir / "alias");
  auto direct = get_track_id_for_path((dir / "real" / "a.mp3").string());
  auto through_link = get_track_id_for_path((dir / "alias" / ".." / "real" / "." / "a.mp3").string());
  auto via_alias = get_track_id_for_path((dir / "alias" / "a.mp3").string());
  ASSERT_TRUE(direct && through_link && via_alias);
  EXPECT_EQ(*direct, track_id_for_canonical_text(canonical_text(dir / "real" / "a.mp3")));
  EXPECT_EQ(*through_link, *direct);
  EXPECT_EQ(*via_alias, *direct);
}

TEST(TrackId, MissingFileFailsWithIdGeneration) {
  LogCapture log;
  auto id = get_track_id_for_path("/nonexistent/orvale/a.mp3");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), AppError::Kind::IDGeneration);
  EXPECT_EQ(id.error().display(), "Failed to generate ID for path: /nonexistent/orvale/a.mp3");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(
      log.lines()[0],
      "WARN orvale::libs::track ID could not be generated for path \"/nonexistent/orvale/a.mp3\": No such file or "
      "directory");
}

TEST(TimestampYear, RelaxedReading) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> year;
  };
  const Case cases[] = {
      {"2019-05-01", 2019},
      {"2019", 2019},
      {"20190501", 2019},
      {"2019-05-01T10:00:00", 2019},
      {"2019-05-01 10:00:00", 2019},
      {"2019-5-1", 2019},
      {" 2019-05-01", 2019},
      {"\t\n2019", 2019},
      {"2019-05-01T10:00:00.123Z", 2019},
      {"2019/05/01", std::nullopt},
      {"2019abc", std::nullopt},
      {"2019 (remaster)", std::nullopt},
      {"19", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abcd", std::nullopt},
      {"0000", 0},
      {"2019-0x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(year_from_timestamp(c.text), c.year) << '"' << c.text << '"';
}

TEST(TagNumber, DigitsWithOptionalPlusUpToU32) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {{"05", 5},
                        {"+5", 5},
                        {"0", 0},
                        {"4294967295", 4294967295u},
                        {"4294967296", std::nullopt},
                        {"5/12", std::nullopt},
                        {" 5", std::nullopt},
                        {"5 ", std::nullopt},
                        {"-1", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"1.5", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_tag_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(FileType, FromTheExtensionAlone) {
  EXPECT_EQ(audio_file_type("a.mp3"), AudioFileType::Mpeg);
  EXPECT_EQ(audio_file_type("/x/song.MP3"), AudioFileType::Mpeg);
  EXPECT_EQ(audio_file_type("a.aac"), AudioFileType::Adts);
  EXPECT_EQ(audio_file_type("a.3gp"), AudioFileType::Mp4);
  EXPECT_EQ(audio_file_type("a.Opus"), AudioFileType::Opus);
  EXPECT_EQ(audio_file_type("a.weba"), std::nullopt);
  EXPECT_EQ(audio_file_type("a.mp3/b"), std::nullopt);
  EXPECT_EQ(audio_file_type(".mp3"), std::nullopt);
}

// The same items in every supported format give the same track; the primary tag is the format's own.
class EveryFormat : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryFormat, ReadsTheSameTrack) {
  TempDir dir;
  const std::string ext = GetParam();
  fs::path file = dir / ("song." + ext);
  auto props = items({{"TITLE", {"Tïtle"}},
                      {"ARTIST", {"A", "B"}},
                      {"ALBUMARTIST", {"Band"}},
                      {"ALBUM", {"Record"}},
                      {"GENRE", {"Rock", "Jazz"}},
                      {"DATE", {"2019-05-01"}},
                      {"COMPILATION", {"1"}}});
  const bool vorbis = ext == "ogg" || ext == "opus" || ext == "flac";
  if (vorbis) {
    props.insert("TRACKNUMBER", TagLib::StringList("5"));
    props.insert("TRACKTOTAL", TagLib::StringList("12"));
    props.insert("DISCNUMBER", TagLib::StringList("1"));
    props.insert("DISCTOTAL", TagLib::StringList("2"));
  } else {
    // ID3v2 (TRCK, TPOS) and MP4 (trkn, disk) hold the number and the total in one item.
    props.insert("TRACKNUMBER", TagLib::StringList("5/12"));
    props.insert("DISCNUMBER", TagLib::StringList("1/2"));
  }
  make_tagged(file, props);
  auto track = get_track_from_file(file.string());
  ASSERT_TRUE(track) << track.error().display();
  EXPECT_EQ(track->id, track_id_for_canonical_text(canonical_text(file)));
  EXPECT_EQ(track->path, file.string());
  EXPECT_EQ(track->title, "Tïtle");
  EXPECT_EQ(track->album, "Record");
  EXPECT_EQ(track->album_artist, "Band");
  EXPECT_EQ(track->artists, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(track->genres, (std::vector<std::string>{"Rock", "Jazz"}));
  EXPECT_EQ(track->year, 2019);
  EXPECT_EQ(track->track_no, 5u);
  EXPECT_EQ(track->track_of, 12u);
  EXPECT_EQ(track->disk_no, 1u);
  EXPECT_EQ(track->disk_of, 2u);
  EXPECT_TRUE(track->is_compilation);
  EXPECT_EQ(track->duration, 2u);
}

INSTANTIATE_TEST_SUITE_P(Tags, EveryFormat,
                         ::testing::Values("mp3", "aac", "m4a", "3gp", "wav", "ogg", "opus", "flac"));

// Fallbacks and item readings, on Vorbis comments where any text can be stored (TagLib drops empty
// comment values, so an empty ALBUMARTIST is tested on ID3v2 below).
TEST(TrackFields, FallbacksAndItemReadings) {
  struct Case {
    const char* name;
    TagLib::PropertyMap props;
    std::function<void(const Track&)> check;
  };
  const std::vector<Case> cases = {
      {"artists skip empty texts", items({{"ARTIST", {"A", "", "B"}}}),
       [](const Track& t) {
         EXPECT_EQ(t.artists, (std::vector<std::string>{"A", "B"}));
         EXPECT_EQ(t.album_artist, "A");
       }},
      {"album artist stands in for artists", items({{"ALBUMARTIST", {"X"}}}),
       [](const Track& t) {
         EXPECT_EQ(t.artists, std::vector<std::string>{"X"});
         EXPECT_EQ(t.album_artist, "X");
       }},
      {"no artist at all", items({{"GENRE", {"", "Pop"}}}),
       [](const Track& t) {
         EXPECT_EQ(t.artists, std::vector<std::string>{"Unknown Artist"});
         EXPECT_EQ(t.album_artist, "Unknown Artist");
         EXPECT_EQ(t.genres, std::vector<std::string>{"Pop"});
         EXPECT_EQ(t.title, "song.flac");
         EXPECT_EQ(t.album, "Unknown");
         EXPECT_EQ(t.year, std::nullopt);
         EXPECT_EQ(t.track_no, std::nullopt);
         EXPECT_FALSE(t.is_compilation);
       }},
      {"empty title and album", items({{"TITLE", {""}}, {"ALBUM", {""}}}),
       [](const Track& t) {
         EXPECT_EQ(t.title, "song.flac");
         EXPECT_EQ(t.album, "Unknown");
       }},
      {"compilation TRUE", items({{"COMPILATION", {"TRUE"}}}), [](const Track& t) { EXPECT_TRUE(t.is_compilation); }},
      {"compilation tRuE", items({{"COMPILATION", {"tRuE"}}}), [](const Track& t) { EXPECT_TRUE(t.is_compilation); }},
      {"compilation 01", items({{"COMPILATION", {"01"}}}), [](const Track& t) { EXPECT_FALSE(t.is_compilation); }},
      {"compilation yes", items({{"COMPILATION", {"yes"}}}), [](const Track& t) { EXPECT_FALSE(t.is_compilation); }},
      {"compilation blank 1", items({{"COMPILATION", {" 1"}}}), [](const Track& t) { EXPECT_FALSE(t.is_compilation); }},
      {"track number forms",
       items(
           {{"TRACKNUMBER", {"+5"}}, {"TRACKTOTAL", {"5/12"}}, {"DISCNUMBER", {"-1"}}, {"DISCTOTAL", {"4294967296"}}}),
       [](const Track& t) {
         EXPECT_EQ(t.track_no, 5u);
         EXPECT_EQ(t.track_of, std::nullopt);
         EXPECT_EQ(t.disk_no, std::nullopt);
         EXPECT_EQ(t.disk_of, std::nullopt);
       }},
      {"year falls back to YEAR", items({{"YEAR", {"1999"}}}), [](const Track& t) { EXPECT_EQ(t.year, 1999); }},
      {"a bad DATE does not fall back", items({{"DATE", {"abcd"}}, {"YEAR", {"2019"}}}),
       [](const Track& t) { EXPECT_EQ(t.year, std::nullopt); }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "song.flac";
    make_tagged(file, c.props, {}, 0.5);
    auto track = get_track_from_file(file.string());
    ASSERT_TRUE(track) << track.error().display();
    c.check(*track);
  }
}

namespace {

void put_u32_le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Comment fields exactly as given, empty values included: "vendor", count, then length + "KEY=value".
std::string comment_fields(const std::vector<std::string>& fields, std::size_t pad_to = 0) {
  std::string out;
  put_u32_le(out, 6);
  out += "orvale";
  std::vector<std::string> all = fields;
  if (pad_to) {
    std::size_t used = out.size() + 4;
    for (const auto& f : fields) used += 4 + f.size();
    const std::size_t pad_overhead = 4 + std::string("ZZZPAD=").size();
    if (used + pad_overhead > pad_to) throw std::runtime_error("comment fields do not fit");
    all.push_back("ZZZPAD=" + std::string(pad_to - used - pad_overhead, 'x'));
  }
  put_u32_le(out, std::uint32_t(all.size()));
  for (const auto& f : all) {
    put_u32_le(out, std::uint32_t(f.size()));
    out += f;
  }
  return out;
}

// A FLAC tone whose VORBIS_COMMENT block holds exactly `fields` (TagLib cannot write empty values).
void flac_with_raw_comments(const fs::path& dest, const std::vector<std::string>& fields) {
  const std::string in = orvale::testing::read_file(orvale::testing::audio_template("flac", 0.5));
  ASSERT_EQ(in.substr(0, 4), "fLaC");
  std::string out = "fLaC";
  std::vector<std::pair<int, std::string>> blocks;
  std::size_t pos = 4;
  for (bool last = false; !last;) {
    last = (std::uint8_t(in[pos]) & 0x80) != 0;
    const int type = std::uint8_t(in[pos]) & 0x7F;
    const std::size_t length = (std::size_t(std::uint8_t(in[pos + 1])) << 16) |
                               (std::size_t(std::uint8_t(in[pos + 2])) << 8) | std::uint8_t(in[pos + 3]);
    if (type != 4) blocks.emplace_back(type, in.substr(pos + 4, length));
    pos += 4 + length;
  }
  blocks.insert(blocks.begin() + 1, {4, comment_fields(fields)});
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& [type, body] = blocks[i];
    out.push_back(char((i + 1 == blocks.size() ? 0x80 : 0) | type));
    out.push_back(char((body.size() >> 16) & 0xFF));
    out.push_back(char((body.size() >> 8) & 0xFF));
    out.push_back(char(body.size() & 0xFF));
    out += body;
  }
  orvale::testing::write_file(dest, out + in.substr(pos));
}

std::uint32_t ogg_crc(const std::string& page) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (unsigned char b : page) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ b];
  return crc;
}

// An Ogg file (Vorbis or Opus) whose comment header holds exactly `fields`: a long placeholder field is
// written through TagLib, replaced in place by the fields and a padding field of the same total
// length, and the page checksums are made right again.
void ogg_with_raw_comments(const fs::path& dest, const std::vector<std::string>& fields) {
  make_tagged(dest, items({{"ZZZPAD", {std::string(600, 'x').c_str()}}}), {}, 0.5);
  std::string bytes = orvale::testing::read_file(dest);
  const std::size_t field = bytes.find("ZZZPAD=");
  ASSERT_NE(field, std::string::npos);
  const std::size_t vendor_length_at = [&] {
    // Walk back over count and vendor: the vendor text ends right before the 4-byte count.
    std::size_t count_at = field - 8;
    for (std::size_t at = count_at; at-- > 0;) {
      std::uint32_t n = std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8) |
                        (std::uint8_t(bytes[at + 2]) << 16) | (std::uint32_t(std::uint8_t(bytes[at + 3])) << 24);
      if (at + 4 + n == count_at) return at;
    }
    return std::string::npos;
  }();
  ASSERT_NE(vendor_length_at, std::string::npos);
  const std::size_t region_end = field + 600 + 7;
  const std::string replacement = comment_fields(fields, region_end - vendor_length_at);
  ASSERT_EQ(replacement.size(), region_end - vendor_length_at);
  bytes.replace(vendor_length_at, replacement.size(), replacement);
  for (std::size_t pos = bytes.find("OggS"); pos != std::string::npos && pos + 27 <= bytes.size();) {
    const std::size_t segments = std::uint8_t(bytes[pos + 26]);
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += std::uint8_t(bytes[pos + 27 + i]);
    const std::size_t length = 27 + segments + body;
    for (int i = 22; i < 26; ++i) bytes[pos + i] = 0;
    const std::uint32_t crc = ogg_crc(bytes.substr(pos, length));
    for (int i = 0; i < 4; ++i) bytes[pos + 22 + i] = char((crc >> (8 * i)) & 0xFF);
    pos += length;
  }
  orvale::testing::write_file(dest, bytes);
}

}  // namespace

// Vorbis comments keep their empty values: an empty ALBUMARTIST is "Unknown Artist" and an empty
// DATE is a DATE that gives no year (no fall back to YEAR), as the first item of each key decides.
TEST(TrackFields, EmptyVorbisCommentValuesCount) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::function<void(const Track&)> check;
  };
  const std::vector<Case> cases = {
      {"empty album artist",
       {"ARTIST=A", "ALBUMARTIST="},
       [](const Track& t) {
         EXPECT_EQ(t.artists, std::vector<std::string>{"A"});
         EXPECT_EQ(t.album_artist, "Unknown Artist");
       }},
      {"first album artist item empty",
       {"ALBUMARTIST=", "albumartist=X"},
       [](const Track& t) {
         EXPECT_EQ(t.artists, std::vector<std::string>{"X"});
         EXPECT_EQ(t.album_artist, "Unknown Artist");
       }},
      {"empty date, no fall back",
       {"DATE=", "YEAR=2019", "TITLE=t"},
       [](const Track& t) {
         EXPECT_EQ(t.year, std::nullopt);
         EXPECT_EQ(t.title, "t");
       }},
      {"empty first title falls back to the file name",
       {"TITLE=", "TITLE=second"},
       [](const Track& t) { EXPECT_EQ(t.title.rfind("song.", 0), 0u) << t.title; }},
      {"fields without separator or with a bad key are skipped",
       {"NOSEPARATOR", "=x",
        "AL\x7F"
        "BUM=y",
        "ALBUM=R"},
       [](const Track& t) { EXPECT_EQ(t.album, "R"); }},
  };
  TempDir dir;
  for (const char* ext : {"flac", "ogg", "opus"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ext) + ": " + c.name);
      const fs::path file = dir / (std::string("song.") + ext);
      if (std::string(ext) == "flac") {
        flac_with_raw_comments(file, c.fields);
      } else {
        ogg_with_raw_comments(file, c.fields);
      }
      auto track = get_track_from_file(file.string());
      ASSERT_TRUE(track) << track.error().display();
      c.check(*track);
    }
  }
}

TEST(TrackFields, DurationDropsTheFraction) {
  TempDir dir;
  make_tagged(dir / "long.flac", items({{"TITLE", {"x"}}}), {}, 59.9);
  auto track = get_track_from_file((dir / "long.flac").string());
  ASSERT_TRUE(track);
  EXPECT_EQ(track->duration, 59u);
}

// ID3v2 frames that TagLib's generic keys leave out or join.
TEST(Id3v2, FramesReadDirectly) {
  TempDir dir;
  fs::path file = dir / "song.mp3";
  make_tagged(file, {}, [](TagLib::ID3v2::Tag& tag) {
    auto text_frame = [&](const char* id, std::initializer_list<const char*> values) {
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
      TagLib::StringList list;
      for (const char* v : values) list.append(TagLib::String(v, TagLib::String::UTF8));
      frame->setText(list);
      tag.addFrame(frame);
    };
    text_frame("TPE1", {"A", "B"});
    text_frame("TPE2", {""});
    text_frame("TCMP", {"1"});
    text_frame("TRCK", {"05/12"});
    text_frame("TPOS", {"2"});
    text_frame("TDRC", {"2003"});
  });
  auto track = get_track_from_file(file.string());
  ASSERT_TRUE(track) << track.error().display();
  EXPECT_EQ(track->artists, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(track->album_artist, "Unknown Artist");
  EXPECT_TRUE(track->is_compilation);
  EXPECT_EQ(track->track_no, 5u);
  EXPECT_EQ(track->track_of, 12u);
  EXPECT_EQ(track->disk_no, 2u);
  EXPECT_EQ(track->disk_of, std::nullopt);
  EXPECT_EQ(track->year, 2003);
}

TEST(Id3v2, UpperCaseExtensionIsReadAsMpeg) {
  TempDir dir;
  make_tagged(dir / "song.MP3", items({{"TITLE", {"Loud"}}}));
  auto track = get_track_from_file((dir / "song.MP3").string());
  ASSERT_TRUE(track) << track.error().display();
  EXPECT_EQ(track->title, "Loud");
}

TEST(Id3v2, OnlyAnId3v1TagIsNoTag) {
  TempDir dir;
  fs::path file = dir / "v1.mp3";
  make_untagged(file);
  {
    TagLib::MPEG::File mpeg(file.c_str());
    mpeg.ID3v1Tag(true)->setTitle("old");
    mpeg.save(TagLib::MPEG::File::ID3v1);
  }
  LogCapture log;
  auto track = get_track_from_file(file.string());
  ASSERT_FALSE(track);
  EXPECT_EQ(track.error().kind(), AppError::Kind::ID3NoTags);
  EXPECT_EQ(track.error().display(), "Failed to find ID3 tags for path: " + file.string());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "WARN orvale::libs::track No tags found for file \"" + file.string() + "\"");
}

// Files that cannot give a track fail with an error value; none crashes or hangs the reader.
TEST(BadFiles, FailWithoutCrashing) {
  TempDir dir;
  const std::string tone_flac = orvale::testing::read_file(orvale::testing::audio_template("flac"));
  const std::string tone_m4a = orvale::testing::read_file(orvale::testing::audio_template("m4a"));
  struct Case {
    std::string name;
    std::string bytes;
    AppError::Kind kind;
  };
  std::string garbage(5000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) & 0xFF);
  const std::vector<Case> cases = {
      {"empty.mp3", "", AppError::Kind::TagRead},
      {"empty.flac", "", AppError::Kind::TagRead},
      {"empty.aac", "", AppError::Kind::TagRead},
      {"text.ogg", "not audio at all\n", AppError::Kind::TagRead},
      {"text.mp3", "not audio at all\n", AppError::Kind::TagRead},
      {"text.wav", "RIFF....WAVE", AppError::Kind::TagRead},
      {"noise.m4a", garbage, AppError::Kind::TagRead},
      {"noise.opus", garbage, AppError::Kind::TagRead},
      {"truncated.flac", tone_flac.substr(0, 30), AppError::Kind::TagRead},
      {"truncated.m4a", tone_m4a.substr(0, 40), AppError::Kind::TagRead},
      {"real.weba", tone_flac, AppError::Kind::TagRead},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvale::testing::write_file(dir / c.name, c.bytes);
    auto track = get_track_from_file((dir / c.name).string());
    ASSERT_FALSE(track);
    EXPECT_EQ(track.error().kind(), c.kind) << track.error().display();
  }
  fs::create_directory(dir / "live.mp3");
  EXPECT_FALSE(get_track_from_file((dir / "live.mp3").string()));
  auto missing = get_track_from_file((dir / "missing.mp3").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::TagRead);
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("WARN orvale::libs::track Failed to get ID3 tags: \"", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(". File \"" + (dir / "missing.mp3").string() + "\""), std::string::npos) << lines.back();
}

// MP4 files of every audio codec are read: TagLib knows no sample rate for most of them, but it
// parses the container, its item list and its length.
TEST(Mp4Codecs, TaggedFilesOfEveryCodecAreRead) {
  TempDir dir;
  struct Case {
    const char* codec;
    const char* rate;
  };
  const std::vector<Case> cases = {{"libopus", "48000"}, {"flac", "8000"}, {"ac3", "48000"},
                                   {"eac3", "48000"},    {"alac", "8000"}, {"aac", "48000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    const fs::path file = dir / (std::string(c.codec) + ".m4a");
    const std::string cmd = std::string(
                                "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "sine=frequency=440:sample_rate=") +
                            c.rate + ":duration=2.5 -ac 1 -c:a " + c.codec + " -strict -2 -f mp4 '" + file.string() +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    {
      TagLib::MP4::File mp4(file.c_str());
      mp4.tag()->setProperties(items({{"TITLE", {"Tone"}}, {"ARTIST", {"A"}}}));
      ASSERT_TRUE(mp4.save());
    }
    auto track = get_track_from_file(file.string());
    ASSERT_TRUE(track) << track.error().display();
    EXPECT_EQ(track->title, "Tone");
    EXPECT_EQ(track->artists, (std::vector<std::string>{"A"}));
    EXPECT_EQ(track->duration, 2u);
  }
}

// When the sound track's own header gives no length, the movie header's is used.
TEST(Mp4Codecs, LengthFromTheMovieHeaderWhenTheTrackHasNone) {
  TempDir dir;
  const fs::path file = dir / "ac3.m4a";
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=3.5 -ac 1 -c:a ac3 -f mp4 '" +
      file.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  {
    TagLib::MP4::File mp4(file.c_str());
    mp4.tag()->setTitle("Tone");
    ASSERT_TRUE(mp4.save());
  }
  std::string bytes = orvale::testing::read_file(file);
  // mdhd (version 0): size, "mdhd", version and flags, two times, the time scale, then the duration.
  const auto mdhd = bytes.find("mdhd");
  ASSERT_NE(mdhd, std::string::npos);
  ASSERT_EQ(bytes[mdhd + 4], '\0');
  bytes.replace(mdhd + 20, 4, std::string(4, '\0'));
  orvale::testing::write_file(file, bytes);
  ASSERT_EQ(TagLib::MP4::File(file.c_str()).audioProperties()->lengthInMilliseconds(), 0);

  auto track = get_track_from_file(file.string());
  ASSERT_TRUE(track) << track.error().display();
  EXPECT_EQ(track->title, "Tone");
  EXPECT_EQ(track->duration, 3u);
}

// Junk before the first MPEG frame is passed over up to 1,024 bytes before the ID3v2 tag, and up to
// 256 KiB after it (padding or an older tag's bytes); a file with more is judged from those bytes,
// however large it is (a sparse file of 2 GiB here, which an unbounded search reads whole). Junk
// after the stream does not make its length searched for through the whole file either.
TEST(MpegJunk, FirstFrameWithinTheToleratedJunk) {
  TempDir dir;
  const std::string stream = orvale::testing::read_file(orvale::testing::audio_template("mp3"));
  const std::string aac = orvale::testing::read_file(orvale::testing::audio_template("aac"));
  TempDir made;
  const fs::path cbr_file = made / "cbr.mp3";
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "sine=frequency=440:sample_rate=8000:duration=2.5 -ac 1 -c:a libmp3lame -write_xing 0 "
      "-id3v2_version 0 -f mp3 '" +
      cbr_file.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string cbr = orvale::testing::read_file(cbr_file);
  TagLib::ID3v2::Tag tag;
  tag.setTitle("Tagged");
  const TagLib::ByteVector rendered = tag.render();
  const std::string id3(rendered.data(), rendered.size());
  constexpr off_t TWO_GIB = off_t(2) << 30;
  struct Case {
    const char* name;
    std::string bytes;
    off_t sparse_size;  // when not 0, the file is extended with zeros to this size
    std::optional<AppError::Kind> failure;
  };
  const std::vector<Case> cases = {
      {"tag then stream.mp3", id3 + stream, 0, std::nullopt},
      {"1024 junk bytes after the tag.mp3", id3 + std::string(1024, '\0') + stream, 0, std::nullopt},
      {"1025 junk bytes after the tag.mp3", id3 + std::string(1025, '\0') + stream, 0, std::nullopt},
      {"256 KiB of junk after the tag.mp3", id3 + std::string(256 << 10, '\0') + stream, 0, std::nullopt},
      {"256 KiB and one junk bytes after the tag.mp3", id3 + std::string((256 << 10) + 1, '\0') + stream, 0,
       AppError::Kind::TagRead},
      {"1025 junk bytes after the tag.aac", id3 + std::string(1025, '\0') + aac, 0, AppError::Kind::TagRead},
      {"1024 junk bytes before the tag.mp3", std::string(1024, '\0') + id3 + stream, 0, std::nullopt},
      {"1025 junk bytes before the tag.mp3", std::string(1025, '\0') + id3 + stream, 0, AppError::Kind::TagRead},
      {"1024 junk bytes before an untagged stream.mp3", std::string(1024, '\0') + stream, 0, AppError::Kind::ID3NoTags},
      {"tag then 2 GiB of zeros.mp3", id3, TWO_GIB, AppError::Kind::TagRead},
      // Without a frame count in the first frame, the length comes from the last frame.
      {"stream without frame count then 2 GiB of zeros.mp3", id3 + cbr, TWO_GIB, std::nullopt},
      {"stream without frame count.mp3", id3 + cbr, 0, std::nullopt},
      {"2 GiB of zeros.mp3", "", TWO_GIB, AppError::Kind::TagRead},
      {"tag then 2 GiB of zeros.aac", id3, TWO_GIB, AppError::Kind::TagRead},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    orvale::testing::write_file(file, c.bytes);
    if (c.sparse_size) {
      ASSERT_EQ(::truncate(file.c_str(), c.sparse_size), 0);
    }
    auto track = get_track_from_file(file.string());
    if (c.failure) {
      ASSERT_FALSE(track);
      EXPECT_EQ(track.error().kind(), *c.failure) << track.error().display();
    } else {
      ASSERT_TRUE(track) << track.error().display();
      EXPECT_EQ(track->title, "Tagged");
      EXPECT_EQ(track->duration, 2u);
    }
    fs::remove(file);
  }
}

namespace {

std::string rendered_id3v2(const std::string& title, std::size_t comment_size = 0) {
  TagLib::ID3v2::Tag tag;
  tag.setTitle(title);
  if (comment_size) tag.setComment(std::string(comment_size, 'c'));
  const TagLib::ByteVector bytes = tag.render();
  return std::string(bytes.data(), bytes.size());
}

// At most this much of a file is read to judge it, whatever its size (the fixtures' streams are a
// few tens of kilobytes).
constexpr std::uint64_t READ_BOUND = 1 << 20;

}  // namespace

// A second ID3v2 tag right after the first (another program's, written in front of the file) is
// stepped over before the bound on junk applies (1,024 bytes before ADTS frames, 256 KiB before MPEG
// ones); the first tag is the primary one.
TEST(Id3v2, TagsThatFollowOneAnotherAreSteppedOver) {
  TempDir dir;
  const std::string first = rendered_id3v2("First");
  const std::string second = rendered_id3v2("Second", 4'000);  // about the size of a sample file's
  ASSERT_GT(second.size(), 4'000u);
  for (const char* extension : {"mp3", "aac"}) {
    const std::string stream = orvale::testing::read_file(orvale::testing::audio_template(extension));
    const bool mp3 = std::string(extension) == "mp3";
    struct Case {
      std::string name;
      std::string bytes;
      bool read;
    };
    const std::vector<Case> cases = {
        {"two tags then the stream", first + second + stream, true},
        {"three tags, 1024 junk bytes, the stream", first + second + second + std::string(1024, '\0') + stream, true},
        {"two tags, 1025 junk bytes, the stream", first + second + std::string(1025, '\0') + stream, mp3},
        {"two tags, 256 KiB and one junk bytes, the stream",
         first + second + std::string((256 << 10) + 1, '\0') + stream, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + "." + extension);
      const fs::path file = dir / ("x." + std::string(extension));
      orvale::testing::write_file(file, c.bytes);
      auto track = get_track_from_file(file.string());
      if (!c.read) {
        ASSERT_FALSE(track);
        EXPECT_EQ(track.error().kind(), AppError::Kind::TagRead);
        continue;
      }
      ASSERT_TRUE(track) << track.error().display();
      EXPECT_EQ(track->title, "First");
      EXPECT_EQ(track->duration, 2u);
    }
  }
}

namespace {

// An ID3v2.4 tag of one TIT2 frame and no padding (TagLib pads the tags it renders to over 1 KB).
std::string small_id3v2(const std::string& title) {
  const auto syncsafe = [](std::size_t n) {
    return std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
  };
  const std::string text = "\x03" + title;  // UTF-8
  const std::string frame = "TIT2" + syncsafe(text.size()) + std::string(2, '\0') + text;
  return std::string("ID3\x04\x00\x00", 6) + syncsafe(frame.size()) + frame;
}

}  // namespace

// An ID3v2 primary tag is looked for only where junk is tolerated: within 1,024 bytes of the start and
// before the first frame, then at most 16 tags deep. So a file without one fails with ID3NoTags from
// its first kilobytes however large it is (TagLib's MPEG reader searches a whole ADTS file for one),
// "ID3" deep inside the audio is never a tag, and .mp3 and .aac get one answer. The cover reader finds
// the same tag, or none.
TEST(Id3v2, PrimaryTagOnlyWhereJunkIsTolerated) {
  TempDir dir;
  constexpr std::uint64_t TWO_GIB = std::uint64_t(2) << 30;
  const std::string tag = small_id3v2("Tagged");
  const std::string other = small_id3v2("Other");
  std::string broken = small_id3v2("Broken");
  broken[9] = char(broken[9] | 0x80);  // a size byte that is not syncsafe
  const std::string padded = rendered_id3v2("Padded");
  ASSERT_GT(padded.size(), 1024u);
  const auto stack = [&](int count, const std::string& rest) {
    std::string out = tag;
    for (int i = 1; i < count; ++i) out += rest;
    return out;
  };
  LogCapture log;
  for (const char* extension : {"mp3", "aac"}) {
    const std::string stream = orvale::testing::read_file(orvale::testing::audio_template(extension));
    // Untagged streams made of the ffmpeg one, several times the bound on what may be read.
    std::string half;
    while (half.size() < 2 * READ_BOUND) half += stream;
    const std::optional<AppError::Kind> junk_after_tags =
        std::string(extension) == "mp3" ? std::nullopt : std::optional(AppError::Kind::TagRead);
    struct Case {
      std::string name;
      std::string bytes;
      std::uint64_t sparse_size;  // when not 0, zeros follow the bytes up to this size
      std::optional<AppError::Kind> failure;
    };
    const std::vector<Case> cases = {
        {"untagged", half + half, 0, AppError::Kind::ID3NoTags},
        {"untagged, then 2 GiB of zeros", stream, TWO_GIB, AppError::Kind::ID3NoTags},
        {"a tag far inside an untagged stream", half + rendered_id3v2("Far") + half, 0, AppError::Kind::ID3NoTags},
        {"a tag after 1024 junk bytes", std::string(1024, '\0') + tag + stream, 0, std::nullopt},
        {"a tag after 1025 junk bytes", std::string(1025, '\0') + tag + stream, 0, AppError::Kind::TagRead},
        {"a first tag with an invalid size byte", broken + stream, 0, AppError::Kind::ID3NoTags},
        {"a tag with an invalid size byte, then a valid one", broken + tag + stream, 0, std::nullopt},
        {"16 stacked tags", stack(16, other) + stream, 0, std::nullopt},
        {"17 stacked tags, the last within the junk", stack(17, other) + stream, 0, std::nullopt},
        {"30 stacked tags, the last 14 within the junk", stack(30, other) + stream, 0, std::nullopt},
        // Past 16 tags, a tag is junk before the first frame: more than ADTS tolerates, not MPEG.
        {"17 stacked tags, the last over 1 KB", stack(17, padded) + stream, 0, junk_after_tags},
        {"20 stacked tags, the last 4 over 1 KB each", stack(20, padded) + stream, 0, junk_after_tags},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + "." + extension);
      const fs::path file = dir / ("x." + std::string(extension));
      orvale::testing::write_sparse_file(file, c.bytes, std::max<std::uint64_t>(c.sparse_size, c.bytes.size()));
      std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
      auto track = get_track_from_file(file.string());
      EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND);
      if (c.failure) {
        ASSERT_FALSE(track) << track->title;
        EXPECT_EQ(track.error().kind(), *c.failure) << track.error().display();
      } else {
        ASSERT_TRUE(track) << track.error().display();
        EXPECT_EQ(track->title, "Tagged");
        EXPECT_EQ(track->duration, 2u);
      }
      before = orvale::testing::bytes_read_by_this_thread();
      const auto pictures = read_primary_tag_pictures(file.string());
      EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND);
      EXPECT_EQ(pictures.has_value(), !c.failure);
      fs::remove(file);
    }
  }
}

// A file named .mp3 that holds no audio (zeros, random bytes, a text), with or without an ID3v2 tag in
// front, is refused from its first kilobyte, or from the junk tolerated after the tag (256 KiB), by the
// track reader and the cover reader alike.
TEST(MpegJunk, NotAudioIsRefusedFromItsFirstBytes) {
  TempDir dir;
  constexpr std::size_t SIZE = 4 << 20;
  std::string random_bytes(SIZE, '\0');
  std::mt19937 random(23);
  for (char& c : random_bytes) c = char(random());
  std::string text;
  while (text.size() < SIZE) text += "Not audio: a text file named like an MP3, line after line.\n";
  const std::string tag = rendered_id3v2("Tagged");
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t bound;  // of the bytes either reader may read
  };
  const std::uint64_t after_tag = tag.size() + (320 << 10);  // 256 KiB, the blocks overlapping by a frame
  const std::vector<Case> cases = {
      {"zeros", std::string(SIZE, '\0'), 8 << 10},
      {"random bytes", random_bytes, 8 << 10},
      {"a text", text, 8 << 10},
      {"a tag, then zeros", tag + std::string(SIZE, '\0'), after_tag},
      {"a tag, then random bytes", tag + random_bytes, after_tag},
      {"a tag, then a text", tag + text, after_tag},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "not audio.mp3";
    orvale::testing::write_file(file, c.bytes);
    std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
    auto track = get_track_from_file(file.string());
    EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, c.bound);
    EXPECT_FALSE(track);
    before = orvale::testing::bytes_read_by_this_thread();
    EXPECT_FALSE(read_primary_tag_pictures(file.string()));
    EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, c.bound);
  }
}

// Junk named like a FLAC or Ogg file is judged from its first and last few kilobytes, however large
// it is (sparse files of 2 GiB here, which an unbounded search reads whole): the stream's marker must
// start within the tolerated junk, after any ID3v2 tags in front, and an Ogg stream's length is found
// without searching the junk after its last page.
TEST(StreamBounds, FlacAndOggAreJudgedFromTheirFirstAndLastKilobytes) {
  TempDir dir;
  constexpr std::uint64_t TWO_GIB = std::uint64_t(2) << 30;
  const std::string id3 = rendered_id3v2("Tag in front");
  LogCapture log;
  for (const char* extension : {"flac", "ogg", "opus"}) {
    const fs::path tagged_file = dir / ("tagged." + std::string(extension));
    make_tagged(tagged_file, items({{"TITLE", {"Tagged"}}}));
    const std::string tagged = orvale::testing::read_file(tagged_file);
    struct Case {
      std::string name;
      std::string bytes;
      std::uint64_t sparse_size;  // when not 0, zeros follow the bytes up to this size
      bool read;
    };
    const std::vector<Case> cases = {
        {"2 GiB of zeros", "", TWO_GIB, false},
        {"a tag then 2 GiB of zeros", id3, TWO_GIB, false},
        {"the stream then 2 GiB of zeros", tagged, TWO_GIB, true},
        {"1024 junk bytes then the stream", std::string(1024, '\0') + tagged, 0, true},
        {"1025 junk bytes then the stream", std::string(1025, '\0') + tagged, 0, false},
        {"two tags then the stream", id3 + id3 + tagged, 0, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + "." + extension);
      const fs::path file = dir / ("x." + std::string(extension));
      orvale::testing::write_sparse_file(file, c.bytes, std::max<std::uint64_t>(c.sparse_size, c.bytes.size()));
      const std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
      auto track = get_track_from_file(file.string());
      EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND);
      if (!c.read) {
        ASSERT_FALSE(track);
        EXPECT_EQ(track.error().kind(), AppError::Kind::TagRead) << track.error().display();
      } else {
        ASSERT_TRUE(track) << track.error().display();
        EXPECT_EQ(track->title, "Tagged");
        EXPECT_EQ(track->duration, 2u);
      }
      fs::remove(file);
    }
  }
}

TEST(BadFiles, UnreadableFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  make_tagged(dir / "locked.mp3", items({{"TITLE", {"x"}}}));
  fs::permissions(dir / "locked.mp3", fs::perms::none);
  auto track = get_track_from_file((dir / "locked.mp3").string());
  ASSERT_FALSE(track);
  EXPECT_EQ(track.error().kind(), AppError::Kind::TagRead);
}

TEST(Pictures, PrimaryTagPicturesInTagOrder) {
  TempDir dir;
  fs::path file = dir / "art.mp3";
  make_tagged(file, items({{"TITLE", {"x"}}}), [](TagLib::ID3v2::Tag& tag) {
    auto* back = new TagLib::ID3v2::AttachedPictureFrame;
    back->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
    back->setMimeType("image/png");
    back->setPicture(TagLib::ByteVector("BACK", 4));
    tag.addFrame(back);
    auto* other = new TagLib::ID3v2::AttachedPictureFrame;
    other->setType(TagLib::ID3v2::AttachedPictureFrame::Other);
    other->setMimeType("image/jpeg");
    other->setPicture(TagLib::ByteVector("\xFF\xD8\x00z", 4));
    tag.addFrame(other);
  });
  auto pictures = read_primary_tag_pictures(file.string());
  ASSERT_TRUE(pictures);
  ASSERT_EQ(pictures->size(), 2u);
  EXPECT_EQ((*pictures)[0].type, 4);
  EXPECT_EQ((*pictures)[1].type, 0);
  EXPECT_EQ((*pictures)[1].mime, "image/jpeg");
  EXPECT_EQ((*pictures)[1].data, std::string("\xFF\xD8\x00z", 4));
  EXPECT_FALSE(read_primary_tag_pictures((dir / "none.weba").string()));
}

// The cover reader judges a file as the track reader does: junk named like an audio file is refused
// from its first few kilobytes (sparse files of 512 MiB here), as is an ID3v2 tag with no stream
// after it; a stream followed by junk keeps its pictures.
TEST(Pictures, JunkIsJudgedFromItsFirstKilobytes) {
  TempDir dir;
  constexpr std::uint64_t SIZE = std::uint64_t(512) << 20;
  const auto with_cover = [](TagLib::ID3v2::Tag& tag) {
    auto* front = new TagLib::ID3v2::AttachedPictureFrame;
    front->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    front->setMimeType("image/png");
    front->setPicture(TagLib::ByteVector("PNG!", 4));
    tag.addFrame(front);
  };
  for (const char* extension : {"mp3", "aac", "flac", "ogg", "opus"}) {
    const std::string name = std::string("x.") + extension;
    const bool id3v2 = name.ends_with("mp3") || name.ends_with("aac");
    make_tagged(dir / ("tagged." + std::string(extension)), items({{"TITLE", {"x"}}}), with_cover);
    const std::string tagged = orvale::testing::read_file(dir / ("tagged." + std::string(extension)));
    struct Case {
      std::string name;
      std::string bytes;
      std::optional<std::size_t> pictures;
    };
    std::vector<Case> cases = {
        {"zeros", "", std::nullopt},
        {"a tagged stream then zeros", tagged, id3v2 ? 1 : 0},
    };
    if (id3v2) cases.push_back({"a tag without a stream, then zeros", rendered_id3v2("x"), std::nullopt});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + "." + extension);
      const fs::path file = dir / name;
      orvale::testing::write_sparse_file(file, c.bytes, SIZE);
      const std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
      const auto pictures = read_primary_tag_pictures(file.string());
      EXPECT_LT(orvale::testing::bytes_read_by_this_thread() - before, READ_BOUND);
      ASSERT_EQ(pictures.has_value(), c.pictures.has_value());
      if (pictures) {
        EXPECT_EQ(pictures->size(), *c.pictures);
      }
      fs::remove(file);
    }
  }
}
