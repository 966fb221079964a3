/*
 * Parses ADTS frame headers to find where an AAC stream starts and to count its frames and samples
 * for a duration. One header parser serves both walks. frame_starts_at probes a frame and the
 * header after it with seeks on a TagLib file. scan_stream steps from frame to frame by each
 * header's length through a block reader, until the bytes stop parsing.
 */
#include "libs/track/adts.h"

#include <taglib/tfilestream.h>

#include "libs/track/block_reader.h"

namespace orvale::adts {
namespace {

constexpr std::uint32_t SAMPLE_RATES[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

struct Header {
  std::uint32_t sample_rate;
  std::uint32_t length;  // of the whole frame, header included
  std::uint32_t blocks;
};

std::optional<Header> parse_header(const unsigned char* b) {
  // 12 sync bits, then the layer, which ADTS always sets to 0.
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  unsigned rate_index = (b[2] >> 2) & 0x0F;
  if (rate_index >= 13) return std::nullopt;
  // The 13-bit frame length spans the low two bits of byte 3, all of byte 4 and the top three bits
  // of byte 5.
  std::uint32_t length = ((b[3] & 0x03u) << 11) | (std::uint32_t(b[4]) << 3) | (b[5] >> 5);
  std::uint32_t header_size = (b[1] & 0x01) ? 7 : 9;  // protection absent: no CRC
  // A length below the header size is refused, so every frame advances scan_stream by at least 7
  // bytes.
  if (length < header_size) return std::nullopt;
  // The low two bits hold the raw data block count minus one, so 0 means one block of 1024
  // samples.
  return Header{SAMPLE_RATES[rate_index], length, (b[6] & 0x03u) + 1};
}

std::optional<Header> parse_header(const TagLib::ByteVector& bytes) {
  if (bytes.size() < 7) return std::nullopt;
  return parse_header(reinterpret_cast<const unsigned char*>(bytes.data()));
}

}  // namespace

bool frame_starts_at(TagLib::File& file, long at) {
  file.seek(at);
  const auto header = parse_header(file.readBlock(7));
  if (!header) return false;
  file.seek(at + long(header->length));
  const TagLib::ByteVector next = file.readBlock(7);
  return next.isEmpty() || parse_header(next).has_value();
}

std::optional<StreamInfo> scan_stream(const std::string& path, long first) {
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen() || first < 0) return std::nullopt;
  bounds::BlockReader reader(stream);
  StreamInfo info;
  for (long at = first;;) {
    const unsigned char* bytes = reader.bytes(at, 7);
    if (!bytes) break;
    auto header = parse_header(bytes);
    if (!header) break;
    if (info.frames == 0) info.sample_rate = header->sample_rate;
    ++info.frames;
    info.samples += std::uint64_t(header->blocks) * 1024;
    at += long(header->length);
  }
  if (info.frames == 0) return std::nullopt;
  return info;
}

}  // namespace orvale::adts
