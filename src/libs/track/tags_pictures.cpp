// The pictures of a file's primary tag, for the cover lookup. Same file types and primary tags as
// the track reader; here the pictures are loaded, the audio properties are not.
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "libs/track/containers.h"
#include "libs/track/flac_blocks.h"
#include "libs/track/ogg_pages.h"
#include "libs/track/id3v2_tag_view.h"
#include "libs/track/stream_bounds.h"
#include "libs/track/tags.h"

namespace orvale {
namespace {

std::string bytes_of(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

std::vector<TagPicture> id3v2_pictures(TagLib::ID3v2::Tag* tag) {
  std::vector<TagPicture> out;
  for (auto* frame : tag->frameList("APIC"))
    if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
      out.push_back({int(apic->type()), apic->mimeType().to8Bit(true), bytes_of(apic->picture())});
  return out;
}

void append_flac_pictures(std::vector<TagPicture>& out, const TagLib::List<TagLib::FLAC::Picture*>& list) {
  for (auto* p : list) out.push_back({int(p->type()), p->mimeType().to8Bit(true), bytes_of(p->data())});
}

std::string mp4_mime(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
    case TagLib::MP4::CoverArt::JPEG:
      return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    default:
      return {};
  }
}

// The pictures of an Ogg file's comment packet (Vorbis or Opus, by `OggFile` and `codec`).
template <class OggFile>
std::optional<std::vector<TagPicture>> ogg_pictures(TagLib::IOStream& stream, const ogg::Codec& codec) {
  auto pieces = ogg::ogg_stream(stream, codec, bounds::Pictures::Kept);
  if (!pieces) return std::nullopt;
  bounds::PiecesStream view(stream, std::move(*pieces));
  OggFile file(&view, false);
  if (!file.isValid() || !file.tag()) return std::nullopt;
  std::vector<TagPicture> out;
  append_flac_pictures(out, file.tag()->pictureList());
  return out;
}

}  // namespace

std::optional<std::vector<TagPicture>> read_primary_tag_pictures(const std::string& path) {
  auto type = audio_file_type(path);
  if (!type || !is_regular_file(path)) return std::nullopt;
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return std::nullopt;
  // A file the track reader refuses for its junk is not searched through for pictures either: each
  // type is judged by the track reader's bound before TagLib reads it.
  bounds::RawFile raw(&stream);
  auto* factory = TagLib::ID3v2::FrameFactory::instance();
  switch (*type) {
    case AudioFileType::Mpeg:
    case AudioFileType::Adts: {
      // The tag where the track reader finds it, read from its own bytes alone.
      const auto start = bounds::tagged_stream_start(raw, *type);
      if (start.frame < 0 || start.tag < 0) return std::nullopt;
      taglib_workaround::Id3v2TagView tag_only(stream, start.tag, start.tag_size, bounds::Pictures::Kept);
      TagLib::MPEG::File file(&tag_only, factory, false);
      if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
      return id3v2_pictures(file.ID3v2Tag());
    }
    case AudioFileType::Wav: {
      const auto wave = containers::riff_wave(stream);
      if (!wave || wave->id3 < 0) return std::nullopt;
      taglib_workaround::Id3v2TagView tag_view(stream, wave->id3, stream.length() - wave->id3, bounds::Pictures::Kept);
      bounds::RawFile tag_file(&tag_view);
      TagLib::ID3v2::Tag tag(&tag_file, 0, factory);
      return id3v2_pictures(&tag);
    }
    case AudioFileType::Mp4: {
      auto pieces = containers::mp4_movie(stream, bounds::Pictures::Kept);
      if (!pieces) return std::nullopt;
      bounds::PiecesStream movie(stream, std::move(*pieces));
      TagLib::MP4::File file(&movie, false);
      if (!file.isValid() || !file.hasMP4Tag()) return std::nullopt;
      std::vector<TagPicture> out;
      auto* tag = file.tag();
      if (tag->contains("covr"))
        for (const auto& art : tag->item("covr").toCoverArtList())
          out.push_back({3, mp4_mime(art.format()), bytes_of(art.data())});  // MP4 covers carry no type
      return out;
    }
    case AudioFileType::Vorbis:
      return ogg_pictures<TagLib::Ogg::Vorbis::File>(stream, ogg::vorbis());
    case AudioFileType::Opus:
      return ogg_pictures<TagLib::Ogg::Opus::File>(stream, ogg::opus());
    case AudioFileType::Flac: {
      auto pieces = flac::flac_stream(stream, bounds::Pictures::Kept);
      if (!pieces) return std::nullopt;
      bounds::PiecesStream blocks(stream, std::move(*pieces));
      TagLib::FLAC::File file(&blocks, factory, false);
      if (!file.isValid() || !file.hasXiphComment()) return std::nullopt;
      // Picture blocks belong with the Vorbis comments; pictures inside an ID3v2 tag do not.
      std::vector<TagPicture> out;
      append_flac_pictures(out, file.pictureList());
      append_flac_pictures(out, file.xiphComment()->pictureList());
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace orvale
