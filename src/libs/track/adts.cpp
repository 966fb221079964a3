#include "libs/track/adts.h"

#include <array>
#include <cstdio>
#include <memory>

#include "libs/track/stream_bounds.h"

namespace orvale::adts {
namespace {

constexpr std::uint32_t SAMPLE_RATES[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
using bounds::MAX_JUNK;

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
  std::uint32_t length = ((b[3] & 0x03u) << 11) | (std::uint32_t(b[4]) << 3) | (b[5] >> 5);
  std::uint32_t header_size = (b[1] & 0x01) ? 7 : 9;  // protection absent: no CRC
  if (length < header_size) return std::nullopt;
  return Header{SAMPLE_RATES[rate_index], length, (b[6] & 0x03u) + 1};
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The end of the ID3v2 tags that follow one another from the start of the file (0 when none).
long end_of_id3v2_tags(std::FILE* f) {
  long at = 0;
  for (int n = 0; n < bounds::MAX_STACKED_ID3V2_TAGS; ++n) {
    unsigned char h[10];
    if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(h, 1, 10, f) != 10) break;
    const long size = bounds::id3v2_tag_size(h);
    if (size == 0) break;
    at += size;
  }
  return at;
}

using File = std::unique_ptr<std::FILE, FileCloser>;

// The first frame within the tolerated junk after the leading tags, the file positioned at it. A
// match there must be followed by a second header (or the end of the file), so a stray 0xFFF in
// junk does not start the stream.
std::optional<Header> find_first_frame(std::FILE* f) {
  const long base = end_of_id3v2_tags(f);
  unsigned char h[7];
  for (long skip = 0; skip <= MAX_JUNK; ++skip) {
    if (std::fseek(f, base + skip, SEEK_SET) != 0 || std::fread(h, 1, 7, f) != 7) return std::nullopt;
    auto header = parse_header(h);
    if (!header) continue;
    unsigned char next[7];
    long here = base + skip;
    if (std::fseek(f, here + header->length, SEEK_SET) != 0) continue;
    std::size_t got = std::fread(next, 1, 7, f);
    if (got == 0 || (got == 7 && parse_header(next))) {
      std::fseek(f, here, SEEK_SET);
      return header;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<long> first_frame_offset(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file || !find_first_frame(file.get())) return std::nullopt;
  return std::ftell(file.get());
}

std::optional<StreamInfo> scan_stream(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::FILE* f = file.get();
  std::array<char, 8192> buffer;
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());

  const std::optional<Header> first = find_first_frame(f);
  if (!first) return std::nullopt;
  unsigned char h[7];

  StreamInfo info;
  info.sample_rate = first->sample_rate;
  while (std::fread(h, 1, 7, f) == 7) {
    auto header = parse_header(h);
    if (!header) break;
    ++info.frames;
    info.samples += std::uint64_t(header->blocks) * 1024;
    if (std::fseek(f, long(header->length) - 7, SEEK_CUR) != 0) break;
  }
  return info;
}

}  // namespace orvale::adts
