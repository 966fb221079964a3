#include "libs/track/adts.h"

#include <array>
#include <cstdio>
#include <memory>

namespace orvale::adts {
namespace {

constexpr std::uint32_t SAMPLE_RATES[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
constexpr long MAX_JUNK = 1024;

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

// The size of an ID3v2 tag starting at the current position, or 0 when there is none.
long id3v2_size(std::FILE* f) {
  unsigned char h[10];
  long start = std::ftell(f);
  if (std::fread(h, 1, 10, f) != 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF ||
      ((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
    std::fseek(f, start, SEEK_SET);
    return 0;
  }
  long size = (long(h[6]) << 21) | (long(h[7]) << 14) | (long(h[8]) << 7) | long(h[9]);
  bool footer = h[5] & 0x10;
  std::fseek(f, start, SEEK_SET);
  return 10 + size + (footer ? 10 : 0);
}

}  // namespace

std::optional<StreamInfo> scan_stream(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::FILE* f = file.get();
  std::array<char, 8192> buffer;
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());

  if (long tag = id3v2_size(f); tag > 0 && std::fseek(f, tag, SEEK_SET) != 0) return std::nullopt;

  // Find the first frame within the tolerated junk; a match there must be followed by a second
  // header (or the end of the file), so a stray 0xFFF in junk does not start the stream.
  unsigned char h[7];
  long base = std::ftell(f);
  std::optional<Header> first;
  for (long skip = 0; skip <= MAX_JUNK && !first; ++skip) {
    if (std::fseek(f, base + skip, SEEK_SET) != 0 || std::fread(h, 1, 7, f) != 7) return std::nullopt;
    auto header = parse_header(h);
    if (!header) continue;
    unsigned char next[7];
    long here = base + skip;
    if (std::fseek(f, here + header->length, SEEK_SET) != 0) continue;
    std::size_t got = std::fread(next, 1, 7, f);
    if (got == 0 || (got == 7 && parse_header(next))) {
      first = header;
      std::fseek(f, here, SEEK_SET);
    }
  }
  if (!first) return std::nullopt;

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
