// Reading a Track from an audio file's primary tag, and the stable track id of a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/track/track.h"

namespace orvale {

// The file types the library reads. The type follows from the extension alone (ASCII lower-cased),
// never from the content: a file's bytes cannot move it to another reader.
enum class AudioFileType { Mpeg, Adts, Mp4, Wav, Vorbis, Opus, Flac };

// The one library audio extension without a type: TagLib 1.13 has no WebM reader, so such a file
// plays in the page but never enters the library.
inline constexpr std::string_view EXTENSION_WITHOUT_READER = "weba";

// The type for a path's extension: one for every extension of utils::SUPPORTED_EXTENSIONS except
// EXTENSION_WITHOUT_READER, none for any other.
std::optional<AudioFileType> audio_file_type(std::string_view path);

// A Track from the file's primary tag (ID3v2 for mp3/aac/wav, the MP4 item list for m4a/3gp, Vorbis
// comments for ogg/opus/flac) and its stream duration. Fails with TagRead (no type, unreadable,
// not parsable, no audio stream), ID3NoTags (no primary tag) or IDGeneration; each failure is
// logged as a warning under orvale::libs::track. Thread-safe: shares nothing between calls.
Result<Track> get_track_from_file(const std::string& path);

// The id of the file at `path`: the UUID v3 (OID namespace) of its canonical path as lower-case
// hyphenated text. Fails with IDGeneration when the path cannot be resolved (the file must exist).
Result<std::string> get_track_id_for_path(const std::string& path);

// The ids of a run of paths, a playlist's entries, each made and logged as get_track_id_for_path
// does. A folder found missing answers for every later path in it without a lookup of its own, so a
// playlist of files whose folder was removed costs one lookup per folder instead of one per entry.
// Folders are looked at only when a path in them is missing, and what was found is kept for the life
// of the object: use one for one run of paths.
class TrackIdResolver {
 public:
  Result<std::string> id_for(const std::string& path);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Folder → whether it is missing, for the folders of missing paths.
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> folders_;
  std::string missing_text_;
};

// The UUID v3 text of a canonical path's text, without touching the file system.
std::string track_id_for_canonical_text(std::string_view canonical);

// The year of a date text as the relaxed timestamp reading sees it: "2019-05-01", "20190501",
// " 2019-5-1" give 2019; "2019/05/01", "2019abc", "19" give none.
std::optional<std::uint16_t> year_from_timestamp(std::string_view text);

// True when `path` names a regular file (links followed). Only those are opened: a FIFO or a device
// named like an audio file would block or never end.
bool is_regular_file(const std::string& path);

// An item text as an unsigned number: an optional "+" then ASCII digits only, at most 4294967295.
std::optional<std::uint32_t> parse_tag_number(std::string_view text);

// One picture of a primary tag, as the cover lookup needs it.
struct TagPicture {
  int type = 0;      // the ID3v2 picture type number (3 = front cover, 18 = illustration, ...)
  std::string mime;  // empty when the tag names none
  std::string data;  // the picture's bytes
};

// The pictures of the file's primary tag, in tag order; none when the file has no type, cannot be
// read or has no primary tag. Other tags of the file (an ID3v2 tag on a FLAC) are never looked at.
std::optional<std::vector<TagPicture>> read_primary_tag_pictures(const std::string& path);

}  // namespace orvale
