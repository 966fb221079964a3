#include "libs/track/tags.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <variant>

#include "libs/log/log.h"
#include "libs/track/adts.h"
#include "libs/track/containers.h"
#include "libs/track/flac_blocks.h"
#include "libs/track/id3v2_tag_view.h"
#include "libs/track/mpeg_length.h"
#include "libs/track/ogg_pages.h"
#include "libs/track/stream_bounds.h"
#include "libs/utils/extensions.h"
#include "libs/utils/text.h"

namespace orvale {
namespace {

constexpr std::string_view LOG_TARGET = "orvale::libs::track";
constexpr const char* UNKNOWN_ARTIST = "Unknown Artist";
constexpr const char* UNKNOWN = "Unknown";

std::string text_of(const TagLib::String& s) { return s.to8Bit(true); }

// The items of a primary tag under their generic keys, each key's texts in tag order.
using Items = TagLib::PropertyMap;

const TagLib::StringList* find_item(const Items& items, const char* key) {
  auto it = items.find(key);
  return it == items.end() || it->second.isEmpty() ? nullptr : &it->second;
}

std::optional<std::string> first_text(const Items& items, const char* key) {
  const auto* list = find_item(items, key);
  if (!list) return std::nullopt;
  return text_of(list->front());
}

std::vector<std::string> non_empty_texts(const Items& items, const char* key) {
  std::vector<std::string> out;
  if (const auto* list = find_item(items, key))
    for (const auto& s : *list)
      if (!s.isEmpty()) out.push_back(text_of(s));
  return out;
}

// ID3v2 and MP4 give "5/12" under TRACKNUMBER and DISCNUMBER; the number and the total are separate items.
void split_number_and_total(Items& items, const char* number_key, const char* total_key) {
  auto it = items.find(number_key);
  if (it == items.end() || it->second.isEmpty()) return;
  const TagLib::String& combined = it->second.front();
  int slash = combined.find("/");
  if (slash < 0) return;
  TagLib::String total = combined.substr(slash + 1);
  it->second = TagLib::StringList(combined.substr(0, slash));
  items.erase(total_key);
  items.insert(total_key, TagLib::StringList(total));
}

Items id3v2_items(TagLib::ID3v2::Tag* tag) {
  Items items = tag->properties();
  split_number_and_total(items, "TRACKNUMBER", "TRACKTOTAL");
  split_number_and_total(items, "DISCNUMBER", "DISCTOTAL");
  const auto& frames = tag->frameListMap();
  // COMPILATION is the TCMP frame alone (TagLib's own mapping differs between versions).
  items.erase("COMPILATION");
  if (auto it = frames.find("TCMP"); it != frames.end() && !it->second.isEmpty())
    items.insert("COMPILATION", TagLib::StringList(it->second.front()->toString()));
  // A frame holding only an empty text is an item with an empty text, not a missing one.
  static constexpr std::pair<const char*, const char*> TEXT_FRAMES[] = {
      {"TPE1", "ARTIST"}, {"TPE2", "ALBUMARTIST"}, {"TIT2", "TITLE"}, {"TALB", "ALBUM"}, {"TCON", "GENRE"}};
  for (const auto& [frame, key] : TEXT_FRAMES) {
    auto it = frames.find(frame);
    if (it != frames.end() && !it->second.isEmpty() && !find_item(items, key)) {
      items.erase(key);
      items.insert(key, TagLib::StringList(TagLib::String()));
    }
  }
  return items;
}

Items mp4_items(TagLib::MP4::Tag* tag) {
  Items items = tag->properties();
  split_number_and_total(items, "TRACKNUMBER", "TRACKTOTAL");
  split_number_and_total(items, "DISCNUMBER", "DISCTOTAL");
  return items;
}

// Vorbis comments as stored, empty values included. TagLib's XiphComment drops every field whose
// value is empty while parsing, so an empty ALBUMARTIST (which means "Unknown Artist") or an empty
// DATE (which must not fall back to YEAR) would vanish. `data` is the comment structure itself:
// vendor length and text, field count, then each field's length and "KEY=value".
// Nothing when the structure is cut short; the caller then keeps TagLib's own reading.
std::optional<Items> vorbis_comment_items(const TagLib::ByteVector& data, unsigned int offset) {
  const auto u32_at = [&](unsigned int at, std::uint32_t& out) {
    if (at > data.size() || data.size() - at < 4) return false;
    out = data.toUInt(at, false);
    return true;
  };
  std::uint32_t vendor = 0, count = 0;
  if (!u32_at(offset, vendor) || data.size() - offset - 4 < vendor) return std::nullopt;
  unsigned int pos = offset + 4 + vendor;
  if (!u32_at(pos, count)) return std::nullopt;
  pos += 4;
  Items items;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!u32_at(pos, length) || data.size() - pos - 4 < length) return std::nullopt;
    const unsigned int start = pos + 4;
    const unsigned int end = start + length;
    pos = end;
    // The value is copied only for text items: a picture field can be megabytes of Base64.
    const char* base = data.data();
    const auto* found = static_cast<const char*>(std::memchr(base + start, '=', length));
    if (!found || found == base + start) continue;
    const auto separator = static_cast<unsigned int>(found - base);
    const TagLib::ByteVector key_bytes = data.mid(start, separator - start);
    // Field names are printable ASCII without "="; TagLib skips others, and so do we.
    bool valid = true;
    for (char c : key_bytes) valid = valid && c >= 0x20 && c <= 0x7D;
    if (!valid) continue;
    const TagLib::String key = TagLib::String(key_bytes, TagLib::String::Latin1).upper();
    if (key == "METADATA_BLOCK_PICTURE" || key == "COVERART") continue;  // pictures, not text items
    items.insert(
        key, TagLib::StringList(TagLib::String(data.mid(separator + 1, end - separator - 1), TagLib::String::UTF8)));
  }
  return items;
}

// The comment header packet of an Ogg stream, after its packet type prefix ("\x03vorbis", "OpusTags").
Items ogg_comment_items(TagLib::Ogg::File& file, const TagLib::Ogg::XiphComment& parsed, const char* prefix) {
  const TagLib::ByteVector packet = file.packet(1);
  const TagLib::ByteVector marker(prefix);
  if (packet.startsWith(marker))
    if (auto items = vorbis_comment_items(packet, marker.size())) return std::move(*items);
  return parsed.properties();
}

// The first VORBIS_COMMENT block of a FLAC stream's metadata, as TagLib takes it; `file` reads the
// stream flac::flac_stream rebuilt, which begins with the marker.
Items flac_comment_items(TagLib::FLAC::File& file) {
  const Items parsed = file.xiphComment()->properties();
  long pos = 4;
  for (;;) {
    file.seek(pos);
    const TagLib::ByteVector header = file.readBlock(4);
    if (header.size() != 4) return parsed;
    const bool last = (static_cast<unsigned char>(header[0]) & 0x80) != 0;
    const int type = static_cast<unsigned char>(header[0]) & 0x7F;
    const unsigned int length = header.toUInt(1U, 3U, true);
    if (type == 4) {
      const TagLib::ByteVector block = file.readBlock(length);
      if (block.size() != length) return parsed;
      if (auto items = vorbis_comment_items(block, 0)) return std::move(*items);
      return parsed;
    }
    if (last) return parsed;
    pos += 4 + static_cast<long>(length);
  }
}

// What one read of a file gives: the primary tag's items and the stream's length.
struct FileRead {
  Items items;
  std::uint64_t seconds = 0;
};

// Failure of a read, before the AppError is made: a reader error text, or no primary tag.
struct ReadFailure {
  bool no_tag = false;
  std::string reader_error;
};

using ReadOutcome = std::variant<FileRead, ReadFailure>;

ReadFailure reader_error(std::string text) { return {false, std::move(text)}; }
ReadFailure no_primary_tag() { return {true, {}}; }

std::uint64_t length_seconds(const TagLib::AudioProperties* props) {
  return props ? static_cast<std::uint64_t>(props->lengthInMilliseconds()) / 1000 : 0;
}

// A file TagLib could not parse is a read failure.
std::optional<ReadFailure> parse_failure(TagLib::File& file) {
  if (!file.isValid()) return reader_error("failed to parse file");
  return std::nullopt;
}

// For the formats whose stream header always carries the sample rate (RIFF WAVE, Ogg, FLAC), a file
// without one has no audio stream (a RIFF WAVE without a format chunk parses). Not so for MP4: TagLib
// reads the rate of AAC and some ALAC only, and Opus, FLAC, AC-3 or E-AC-3 in MP4 are valid files.
std::optional<ReadFailure> parse_or_stream_failure(TagLib::File& file) {
  if (auto failure = parse_failure(file)) return failure;
  const auto* props = file.audioProperties();
  if (!props || props->sampleRate() <= 0) return reader_error("no audio stream found");
  return std::nullopt;
}

using bounds::RawFile;
using containers::mp4_box_at;
using containers::Mp4Box;

std::optional<Mp4Box> find_mp4_box(TagLib::IOStream& stream, long from, long limit, const char* type) {
  for (long at = from;;) {
    auto box = mp4_box_at(stream, at, limit);
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    at = box->end;
  }
}

// Reads a version 0 (32-bit) or version 1 (64-bit) field of a full box at `v0` or `v1` bytes into
// its contents.
std::uint64_t mp4_field(const TagLib::ByteVector& data, unsigned int v0, unsigned int v1, bool wide) {
  const bool version1 = !data.isEmpty() && data[0] == 1;
  const unsigned int at = version1 ? v1 : v0;
  if (version1 && wide) return data.size() >= at + 8 ? static_cast<std::uint64_t>(data.toLongLong(at, true)) : 0;
  return data.size() >= at + 4 ? data.toUInt(at, true) : 0;
}

// The movie's length in whole seconds from the MP4 boxes, for a file whose sound track header gives
// none: the movie header's duration, else (a fragmented file) the movie extends header's.
std::uint64_t mp4_movie_seconds(TagLib::IOStream& stream) {
  RawFile raw(&stream);
  const long length = raw.length();
  auto moov = find_mp4_box(stream, 0, length, "moov");
  if (!moov) return 0;
  auto mvhd = find_mp4_box(stream, moov->payload, moov->end, "mvhd");
  if (!mvhd) return 0;
  raw.seek(mvhd->payload);
  const TagLib::ByteVector movie = raw.readBlock(static_cast<unsigned long>(std::min(mvhd->end - mvhd->payload, 32L)));
  const std::uint64_t timescale = mp4_field(movie, 12, 20, false);
  std::uint64_t duration = mp4_field(movie, 16, 24, true);
  if (duration == 0) {
    if (auto mvex = find_mp4_box(stream, moov->payload, moov->end, "mvex"))
      if (auto mehd = find_mp4_box(stream, mvex->payload, mvex->end, "mehd")) {
        raw.seek(mehd->payload);
        duration = mp4_field(raw.readBlock(12), 4, 4, true);
      }
  }
  return timescale > 0 ? duration / timescale : 0;
}

// An Ogg file (Vorbis or Opus, by `OggFile` and `codec`) read from its header packets and last page
// alone (ogg::ogg_stream), so that neither junk after the stream nor the pages between is searched;
// `comment_header` begins the stream's comment packet.
template <class OggFile>
ReadOutcome read_ogg_file(TagLib::IOStream& stream, const ogg::Codec& codec, const char* comment_header) {
  auto pieces = ogg::ogg_stream(stream, codec, bounds::Pictures::LeftOut);
  if (!pieces) return reader_error("no audio stream found");
  bounds::PiecesStream view(stream, std::move(*pieces));
  OggFile file(&view, true, TagLib::AudioProperties::Average);
  if (auto failure = parse_or_stream_failure(file)) return *failure;
  if (!file.tag()) return no_primary_tag();
  return FileRead{ogg_comment_items(file, *file.tag(), comment_header), length_seconds(file.audioProperties())};
}

ReadOutcome read_file(const std::string& path, AudioFileType type) {
  if (!is_regular_file(path)) return reader_error("not a regular file");
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return reader_error(std::string("failed to open file: ") + std::strerror(errno));
  const auto style = TagLib::AudioProperties::Average;
  switch (type) {
    case AudioFileType::Mpeg: {
      RawFile raw(&stream);
      const auto start = bounds::tagged_stream_start(raw, type);
      if (start.frame < 0) return reader_error("no audio stream found");
      if (start.tag < 0) return no_primary_tag();
      const long audio_end = mpeg::audio_end(raw, start.frame);
      // Its pages asked for now, fetched while the tag is parsed.
      mpeg::StreamLength length(raw, stream, start.frame, audio_end);
      // The file from its tag to the audio's end: TagLib finds the tag at once and never searches for
      // one, nor reads the tags at the end. The length is measured here (mpeg_length.h).
      taglib_workaround::Id3v2TagView view(stream, start.tag, audio_end - start.tag, bounds::Pictures::LeftOut);
      TagLib::MPEG::File file(&view, TagLib::ID3v2::FrameFactory::instance(), false);
      if (auto failure = parse_failure(file)) return *failure;
      if (!file.hasID3v2Tag()) return no_primary_tag();
      return FileRead{id3v2_items(file.ID3v2Tag()), length.seconds()};
    }
    case AudioFileType::Adts: {
      RawFile raw(&stream);
      const auto start = bounds::tagged_stream_start(raw, type);
      if (start.frame < 0) return reader_error("no ADTS frames found");
      if (start.tag < 0) return no_primary_tag();
      auto info = adts::scan_stream(path, start.frame);
      if (!info) return reader_error("no ADTS frames found");
      // The tag's bytes alone: TagLib's MPEG reader does not know ADTS frames and would search on.
      taglib_workaround::Id3v2TagView tag_only(stream, start.tag, start.tag_size, bounds::Pictures::LeftOut);
      TagLib::MPEG::File file(&tag_only, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) return reader_error("failed to parse file");
      if (!file.hasID3v2Tag()) return no_primary_tag();
      return FileRead{id3v2_items(file.ID3v2Tag()), info->seconds()};
    }
    case AudioFileType::Mp4: {
      auto pieces = containers::mp4_movie(stream, bounds::Pictures::LeftOut);
      if (!pieces) return reader_error("failed to parse file");
      bounds::PiecesStream movie(stream, std::move(*pieces));
      TagLib::MP4::File file(&movie, true, style);
      if (auto failure = parse_failure(file)) return *failure;
      if (!file.hasMP4Tag()) return no_primary_tag();
      std::uint64_t seconds = length_seconds(file.audioProperties());
      if (seconds == 0) seconds = mp4_movie_seconds(movie);
      return FileRead{mp4_items(file.tag()), seconds};
    }
    case AudioFileType::Wav: {
      auto wave = containers::riff_wave(stream);
      if (!wave) return reader_error("failed to parse file");
      bounds::PiecesStream chunks(stream, std::move(wave->stream));
      TagLib::RIFF::WAV::File file(&chunks, true, style);
      if (auto failure = parse_or_stream_failure(file)) return *failure;
      if (wave->id3 < 0) return no_primary_tag();
      // The file from the tag on, as TagLib reads the tag in the whole file, in a shape it reads right.
      taglib_workaround::Id3v2TagView tag_view(stream, wave->id3, stream.length() - wave->id3,
                                               bounds::Pictures::LeftOut);
      RawFile tag_file(&tag_view);
      TagLib::ID3v2::Tag tag(&tag_file, 0);
      return FileRead{id3v2_items(&tag), length_seconds(file.audioProperties())};
    }
    case AudioFileType::Vorbis:
      return read_ogg_file<TagLib::Ogg::Vorbis::File>(stream, ogg::vorbis(), "\x03vorbis");
    case AudioFileType::Opus:
      return read_ogg_file<TagLib::Ogg::Opus::File>(stream, ogg::opus(), "OpusTags");
    case AudioFileType::Flac: {
      auto pieces = flac::flac_stream(stream, bounds::Pictures::LeftOut);
      if (!pieces) return reader_error("no audio stream found");
      bounds::PiecesStream blocks(stream, std::move(*pieces));
      TagLib::FLAC::File file(&blocks, TagLib::ID3v2::FrameFactory::instance(), true, style);
      if (auto failure = parse_or_stream_failure(file)) return *failure;
      if (!file.hasXiphComment()) return no_primary_tag();
      return FileRead{flac_comment_items(file), length_seconds(file.audioProperties())};
    }
  }
  return reader_error("unknown file type");
}

bool is_true_text(std::string_view text) {
  if (text == "1") return true;
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((text[i] | 0x20) != "true"[i]) return false;
  return true;
}

// The reader of a lower-cased library extension.
constexpr std::optional<AudioFileType> type_of_library_extension(std::string_view extension) {
  if (extension == "mp3") return AudioFileType::Mpeg;
  if (extension == "aac") return AudioFileType::Adts;
  if (extension == "m4a" || extension == "3gp") return AudioFileType::Mp4;
  if (extension == "wav") return AudioFileType::Wav;
  if (extension == "ogg") return AudioFileType::Vorbis;
  if (extension == "opus") return AudioFileType::Opus;
  if (extension == "flac") return AudioFileType::Flac;
  return std::nullopt;
}

// The types cover the library's list exactly, less the one named exception.
constexpr bool types_cover_the_library_but_one() {
  for (std::string_view extension : utils::SUPPORTED_EXTENSIONS)
    if (type_of_library_extension(extension).has_value() == (extension == EXTENSION_WITHOUT_READER)) return false;
  return true;
}
static_assert(types_cover_the_library_but_one());

std::string file_name_of(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<AudioFileType> audio_file_type(std::string_view path) {
  const std::string extension = utils::lower_case_extension(path);
  const auto& library = utils::SUPPORTED_EXTENSIONS;
  if (std::find(library.begin(), library.end(), extension) == library.end()) return std::nullopt;
  return type_of_library_extension(extension);
}

std::optional<std::uint16_t> year_from_timestamp(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\n\f\r");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view t = text.substr(start, 19);
  if (t.size() < 4) return std::nullopt;
  std::uint16_t year = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    year = std::uint16_t(year * 10 + (t[i] - '0'));
  }
  const bool separators = t.find_first_of("-:") != std::string_view::npos;
  // month, day, hour, minute, second: the separator before each part ('\0' for none).
  const char before[5] = {separators ? '-' : '\0', separators ? '-' : '\0', 'T', separators ? ':' : '\0',
                          separators ? ':' : '\0'};
  std::size_t pos = 4;
  for (char separator : before) {
    if (pos >= t.size()) break;
    if (separator) {
      if (t[pos] != separator) break;
      ++pos;
    }
    if (t.size() - pos < 2) break;
    for (int digit = 0; digit < 2; ++digit, ++pos) {
      char c = t[pos];
      if ((c >= '0' && c <= '9') || c == ' ') continue;
      if (separator && (c == '-' || c == 'T' || c == ':')) break;
      return std::nullopt;
    }
  }
  return year;
}

std::optional<std::uint32_t> parse_tag_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string track_id_for_canonical_text(std::string_view canonical) {
  // The standard OID namespace, 6ba7b812-9dad-11d1-80b4-00c04fd430c8.
  static const uuid_t OID_NAMESPACE = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  uuid_t id;
  uuid_generate_md5(id, OID_NAMESPACE, canonical.data(), canonical.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

namespace {

// The id of the file at `path`; none when the path cannot be resolved, with the lookup's errno in
// `error`.
std::optional<std::string> resolved_track_id(const std::string& path, int& error) {
  // One stat answers for a missing file, which realpath finds out only after a lookup per component
  // (a playlist of missing files is a long run of these). Both report the same error.
  struct stat st;
  std::unique_ptr<char, decltype(&std::free)> canonical(
      ::stat(path.c_str(), &st) == 0 ? realpath(path.c_str(), nullptr) : nullptr, &std::free);
  if (!canonical) {
    error = errno;
    return std::nullopt;
  }
  return track_id_for_canonical_text(utils::path_to_text(std::string_view(canonical.get())));
}

AppError track_id_failure(const std::string& path, std::string_view reason) {
  std::string text = utils::path_to_text(std::string_view(path));
  const std::string quoted = debug_quote(text);
  constexpr std::string_view head = "ID could not be generated for path ";
  std::string message;
  message.reserve(head.size() + quoted.size() + 2 + reason.size());
  message.append(head).append(quoted).append(": ").append(reason);
  log::warn(LOG_TARGET, message);
  return AppError::id_generation(std::move(text));
}

// The folder part of a path, up to its last separator; empty for a name alone or a file of the root.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

Result<std::string> get_track_id_for_path(const std::string& path) {
  int error = 0;
  if (auto id = resolved_track_id(path, error)) return std::move(*id);
  return track_id_failure(path, std::strerror(error));
}

Result<std::string> TrackIdResolver::id_for(const std::string& path) {
  const std::string_view folder = folder_of(path);
  if (!folder.empty()) {
    if (auto known = folders_.find(folder); known != folders_.end() && known->second)
      return track_id_failure(path, missing_text_);
  }
  int error = 0;
  if (auto id = resolved_track_id(path, error)) return std::move(*id);
  if (error != ENOENT || folder.empty()) return track_id_failure(path, std::strerror(error));
  if (missing_text_.empty()) missing_text_ = std::strerror(ENOENT);
  if (!folders_.contains(folder)) {
    // A path below a folder that does not exist fails as the folder does, with the same error.
    struct stat st;
    const std::string folder_path(folder);
    const bool missing = ::stat(folder_path.c_str(), &st) != 0 && errno == ENOENT;
    folders_.emplace(folder_path, missing);
  }
  return track_id_failure(path, missing_text_);
}

Result<Track> get_track_from_file(const std::string& path) {
  const std::string path_text = utils::path_to_text(std::string_view(path));
  auto type = audio_file_type(path);
  ReadOutcome outcome = type ? read_file(path, *type) : ReadOutcome(reader_error("unknown file type"));
  if (auto* failure = std::get_if<ReadFailure>(&outcome)) {
    if (failure->no_tag) {
      log::warn(LOG_TARGET, "No tags found for file " + debug_quote(path_text));
      return AppError::id3_no_tags(path_text);
    }
    log::warn(LOG_TARGET,
              "Failed to get ID3 tags: " + debug_quote(failure->reader_error) + ". File " + debug_quote(path_text));
    return AppError::tag_read(failure->reader_error);
  }
  const FileRead& read = std::get<FileRead>(outcome);
  const Items& items = read.items;

  Track track;
  track.artists = non_empty_texts(items, "ARTIST");
  if (track.artists.empty()) track.artists = non_empty_texts(items, "ALBUMARTIST");
  if (track.artists.empty()) track.artists = {UNKNOWN_ARTIST};

  if (auto album_artist = first_text(items, "ALBUMARTIST"))
    track.album_artist = album_artist->empty() ? UNKNOWN_ARTIST : *album_artist;
  else
    track.album_artist = track.artists.front();

  auto id = get_track_id_for_path(path);
  if (!id) return id.take_error();
  track.id = std::move(*id);

  if (auto compilation = first_text(items, "COMPILATION")) track.is_compilation = is_true_text(*compilation);
  track.path = path_text;

  if (auto title = first_text(items, "TITLE"); title && !title->empty()) {
    track.title = *title;
  } else {
    std::string name = file_name_of(path);
    track.title = !name.empty() && utils::is_valid_utf8(name) ? name : UNKNOWN;
  }
  auto album = first_text(items, "ALBUM");
  track.album = album && !album->empty() ? *album : UNKNOWN;
  track.genres = non_empty_texts(items, "GENRE");

  auto date = first_text(items, "DATE");
  if (!date) date = first_text(items, "YEAR");
  if (date) track.year = year_from_timestamp(*date);

  auto number = [&](const char* key) -> std::optional<std::uint32_t> {
    auto text = first_text(items, key);
    return text ? parse_tag_number(*text) : std::nullopt;
  };
  track.track_no = number("TRACKNUMBER");
  track.track_of = number("TRACKTOTAL");
  track.disk_no = number("DISCNUMBER");
  track.disk_of = number("DISCTOTAL");

  track.duration = read.seconds > std::numeric_limits<std::uint32_t>::max() ? 0 : std::uint32_t(read.seconds);
  return track;
}

}  // namespace orvale
