#include "libs/track/mpeg_length.h"

#include <taglib/mpegheader.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/xingheader.h>

#include <algorithm>
#include <unordered_map>

#include "libs/track/block_reader.h"

namespace orvale::mpeg {
namespace {

using bounds::RawFile;

// TagLib looks for the last frame backwards from the end of what it is given (the file up to the
// audio's end); here that frame must start within the tolerated junk and two of the longest frames
// of that end, or the frames are counted instead.
constexpr long END_WINDOW = bounds::MAX_JUNK + 2 * 2881;

constexpr long APE_FOOTER = 32;
constexpr std::uint32_t APE_HAS_HEADER = 0x80000000u;

// Where the audio ends: before an ID3v1 tag (its "TAG" 128 bytes from the end, unless those are
// part of an APEv2 "APETAGEX", as TagLib judges), then before an APEv2 tag that ends there (its size
// from its footer, its optional header counted). A footer that claims a tag starting before the
// stream is junk of its own length.
long audio_end(RawFile& raw, long first) {
  long end = raw.length();
  if (end - first >= 128) {
    const long from = std::max(0L, end - 131);
    raw.seek(from);
    const TagLib::ByteVector tail = raw.readBlock(static_cast<unsigned long>(end - from));
    const unsigned int tag = tail.size() - 128;
    if (tail.containsAt("TAG", tag) && !(tag >= 3 && tail.containsAt("APETAGEX", tag - 3))) end -= 128;
  }
  if (end - first < APE_FOOTER) return end;
  raw.seek(end - APE_FOOTER);
  const TagLib::ByteVector footer = raw.readBlock(APE_FOOTER);
  if (!footer.startsWith("APETAGEX")) return end;
  const long size = long(footer.toUInt(12U, false)) + ((footer.toUInt(20U, false) & APE_HAS_HEADER) ? APE_FOOTER : 0);
  return end - size >= first ? end - size : end - APE_FOOTER;
}

// Whether the first frame holds a frame count that TagLib takes the length from.
bool has_frame_count(RawFile& raw, long first) {
  const TagLib::MPEG::Header header(&raw, first, false);
  if (!header.isValid() || header.samplesPerFrame() <= 0 || header.sampleRate() <= 0) return false;
  raw.seek(first);
  return TagLib::MPEG::XingHeader(raw.readBlock(static_cast<unsigned long>(header.frameLength()))).isValid();
}

bool frame_near_end(RawFile& raw, long first, long end) {
  const long from = std::max(first, end - END_WINDOW);
  if (end <= from) return false;
  raw.seek(from);
  const TagLib::ByteVector region = raw.readBlock(static_cast<unsigned long>(end - from));
  for (long i = long(region.size()) - 2; i >= 0; --i)
    if (bounds::is_mpeg_frame_sync(region, static_cast<unsigned int>(i)) &&
        TagLib::MPEG::Header(&raw, from + i, true).isValid())
      return true;
  return false;
}

struct Frame {
  long length = 0;
  std::uint64_t samples = 0;
  int sample_rate = 0;
};

// TagLib's reading of frame headers, kept for each distinct header (its second and third bytes give
// the version, layer, bit rate, sample rate and padding): a stream has a handful, and its frames
// are counted at the cost of a lookup each.
class FrameHeaders {
 public:
  // The frame whose header is `b` (four bytes), or null when they are not a header TagLib reads.
  const Frame* at(const unsigned char* b) {
    if (b[0] != 0xFF) return nullptr;
    const auto key = static_cast<std::uint16_t>((b[1] << 8) | b[2]);
    auto it = known_.find(key);
    if (it == known_.end()) it = known_.emplace(key, read(b)).first;
    return it->second.length > 0 ? &it->second : nullptr;
  }

 private:
  static Frame read(const unsigned char* b) {
    TagLib::ByteVectorStream stream(TagLib::ByteVector(reinterpret_cast<const char*>(b), 4));
    RawFile file(&stream);
    const TagLib::MPEG::Header header(&file, 0, false);
    if (!header.isValid() || header.frameLength() <= 0 || header.sampleRate() <= 0) return {};
    return {header.frameLength(), static_cast<std::uint64_t>(header.samplesPerFrame()), header.sampleRate()};
  }

  std::unordered_map<std::uint16_t, Frame> known_;
};

// Whether two headers belong to one stream: the same version, layer and sample rate (TagLib's test).
bool same_stream(const unsigned char* a, const unsigned char* b) {
  return a[0] == b[0] && (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// The first frame that starts in [from, limit) and is followed by a frame of the same stream (or
// ends the audio at `end`), or -1: where the frames go on after a damaged stretch.
long next_frame(bounds::BlockReader& reader, FrameHeaders& headers, long from, long limit, long end) {
  for (long at = from; at < limit && at + 4 <= end; ++at) {
    const unsigned char* b = reader.bytes(at, 4);
    if (!b) return -1;
    const Frame* frame = headers.at(b);
    if (!frame) continue;
    const long next = at + frame->length;
    if (next == end) return at;
    const unsigned char header[4] = {b[0], b[1], b[2], b[3]};
    const unsigned char* n = next + 4 <= end ? reader.bytes(next, 4) : nullptr;
    if (n && headers.at(n) && same_stream(header, n)) return at;
  }
  return -1;
}

}  // namespace

LengthSource length_source(RawFile& raw, long first) {
  LengthSource source;
  source.audio_end = audio_end(raw, first);
  source.from_taglib = has_frame_count(raw, first) || frame_near_end(raw, first, source.audio_end);
  return source;
}

std::uint64_t counted_seconds(TagLib::IOStream& stream, long first, long end) {
  bounds::BlockReader reader(stream);
  FrameHeaders headers;
  std::uint64_t samples = 0;
  int rate = 0;
  for (long at = first; at + 4 <= end;) {
    const unsigned char* b = reader.bytes(at, 4);
    if (!b) break;
    if (const Frame* frame = headers.at(b)) {
      rate = frame->sample_rate;
      samples += frame->samples;
      at += frame->length;
      continue;
    }
    at = next_frame(reader, headers, at + 1, std::min(end, at + 1 + MAX_DAMAGED_STRETCH), end);
    if (at < 0) break;
  }
  return rate > 0 ? samples / static_cast<std::uint64_t>(rate) : 0;
}

}  // namespace orvale::mpeg
