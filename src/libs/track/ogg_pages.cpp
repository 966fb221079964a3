#include "libs/track/ogg_pages.h"

#include <algorithm>
#include <string_view>
#include <array>
#include <vector>

#include "libs/track/vorbis_comment.h"

namespace orvale::ogg {
namespace {

using Piece = bounds::PiecesStream::Piece;

constexpr long PAGE_HEADER = 27;
constexpr unsigned char CONTINUED = 0x01, FIRST_PAGE = 0x02;
constexpr int MAX_SEGMENTS = 255;
constexpr long MAX_PAGE_HEADER = PAGE_HEADER + MAX_SEGMENTS;
// What the walk of a run of pages reads at once: many small pages, or one large page's header.
constexpr unsigned long WALK_BLOCK = 4096;

// One page's header as found in a file.
struct PageHeader {
  long size = 0;  // header, lacing values and segments
  unsigned char flags = 0;
  TagLib::ByteVector granule;  // the 8 bytes as stored
  TagLib::ByteVector serial;   // the 4 bytes as stored
  TagLib::ByteVector lacing;
};

// The page whose header starts at byte `i` of `bytes`, which were read from the stream at `at - i`,
// when it is a valid one whose header lies within `bytes` and which ends within the stream.
std::optional<PageHeader> page_in(const TagLib::ByteVector& bytes, unsigned int i, long at, long length) {
  if (bytes.size() < i + PAGE_HEADER || !bytes.containsAt("OggS", i) || bytes[i + 4] != 0) return std::nullopt;
  const auto segments = static_cast<unsigned char>(bytes[i + 26]);
  if (bytes.size() < i + PAGE_HEADER + segments) return std::nullopt;
  PageHeader page;
  page.flags = static_cast<unsigned char>(bytes[i + 5]);
  page.granule = bytes.mid(i + 6, 8);
  page.serial = bytes.mid(i + 14, 4);
  page.lacing = bytes.mid(i + PAGE_HEADER, segments);
  page.size = PAGE_HEADER + segments;
  for (char value : page.lacing) page.size += static_cast<unsigned char>(value);
  if (page.size > length - at) return std::nullopt;
  return page;
}

// The page at `at`, read on its own.
std::optional<PageHeader> page_at(bounds::RawFile& raw, long at, long length) {
  raw.seek(at);
  return page_in(raw.readBlock(MAX_PAGE_HEADER), 0, at, length);
}

// The Ogg checksum: CRC-32 with polynomial 0x04C11DB7, unreflected, from 0.
std::uint32_t ogg_crc(const TagLib::ByteVector& bytes) {
  static const auto TABLE = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000U) ? (r << 1) ^ 0x04C11DB7U : r << 1;
      table[i] = r;
    }
    return table;
  }();
  std::uint32_t crc = 0;
  for (char c : bytes) crc = (crc << 8) ^ TABLE[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFF];
  return crc;
}

// Pages holding `packet` alone, numbered from `sequence` on.
void append_pages(TagLib::ByteVector& out, const TagLib::ByteVector& packet, const PageHeader& first, bool first_page,
                  std::uint32_t& sequence) {
  // Lacing values: 255 for each full segment, then the rest (0 when the packet fills its segments).
  std::vector<unsigned char> lacing(packet.size() / 255, 255);
  lacing.push_back(static_cast<unsigned char>(packet.size() % 255));
  unsigned int data_at = 0;
  for (std::size_t from = 0; from < lacing.size(); from += MAX_SEGMENTS) {
    const std::size_t count = std::min<std::size_t>(MAX_SEGMENTS, lacing.size() - from);
    TagLib::ByteVector page("OggS");
    page.append(char(0));
    page.append(char((from > 0 ? CONTINUED : 0) | (first_page && from == 0 ? FIRST_PAGE : 0)));
    page.append(first.granule);
    page.append(first.serial);
    page.append(TagLib::ByteVector::fromUInt(sequence++, false));
    page.append(TagLib::ByteVector(4, 0));
    page.append(char(count));
    unsigned int data = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      page.append(char(lacing[i]));
      data += lacing[i];
    }
    page.append(packet.mid(data_at, data));
    data_at += data;
    const TagLib::ByteVector crc = TagLib::ByteVector::fromUInt(ogg_crc(page), false);
    for (int i = 0; i < 4; ++i) page[22 + i] = crc[i];
    out.append(page);
  }
}

// The offset of the last valid page that starts within MAX_TAIL_SEARCH bytes of the end, at or after
// `first`; -1 when there is none.
long last_page_near_end(bounds::RawFile& raw, long first, long length) {
  const long from = std::max(first, length - MAX_TAIL_SEARCH);
  raw.seek(from);
  const TagLib::ByteVector tail = raw.readBlock(static_cast<unsigned long>(length - from));
  // A plain walk back: TagLib's rfind takes an offset of 0 to mean the whole vector, so stepping it
  // back to a capture pattern at 1 would find the last one again, for ever.
  const std::string_view bytes(tail.data(), tail.size());
  for (auto i = bytes.rfind("OggS"); i != std::string_view::npos; i = i > 0 ? bytes.rfind("OggS", i - 1) : bytes.npos)
    if (page_in(tail, unsigned(i), from + long(i), length)) return from + long(i);
  return -1;
}

// The last page of the run of valid pages that follows the page at `previous`, which ends at `at`
// (a stream followed by junk); -1 when the run goes on past MAX_WALKED_PAGES pages.
long last_page_of_run(bounds::RawFile& raw, long previous, long at, long length) {
  TagLib::ByteVector block;
  long block_at = at;
  for (long pages = 0; pages < MAX_WALKED_PAGES; ++pages) {
    if (at < block_at || at - block_at + MAX_PAGE_HEADER > long(block.size())) {
      raw.seek(at);
      block = raw.readBlock(WALK_BLOCK);
      block_at = at;
    }
    const auto page = page_in(block, static_cast<unsigned int>(at - block_at), at, length);
    if (!page) return previous;
    previous = at;
    at += page->size;
  }
  return -1;
}

}  // namespace

Codec vorbis() { return {3, TagLib::ByteVector("\x03vorbis", 7), true}; }
Codec opus() { return {2, TagLib::ByteVector("OpusTags", 8), false}; }

std::optional<containers::Pieces> ogg_stream(TagLib::IOStream& stream, const Codec& codec, bounds::Pictures pictures) {
  bounds::RawFile raw(&stream);
  const long first = bounds::marker_within_junk(raw, "OggS");
  if (first < 0) return std::nullopt;
  const long length = raw.length();

  // Each header packet as the ranges of the file its segments fill; the last entry is the packet
  // being read.
  std::vector<containers::Pieces> packets(1);
  std::vector<long> sizes(1, 0);
  const auto complete = [&] { return int(packets.size()) > codec.header_packets; };
  std::optional<PageHeader> first_page;
  long at = first, last_header_page = first;
  for (int pages = 0; !complete(); ++pages) {
    if (pages == MAX_HEADER_PAGES) return std::nullopt;
    const auto page = page_at(raw, at, length);
    if (!page) return std::nullopt;
    if (!first_page) first_page = page;
    last_header_page = at;
    long data = at + PAGE_HEADER + long(page->lacing.size());
    for (char value : page->lacing) {
      if (complete()) break;
      const long segment = static_cast<unsigned char>(value);
      containers::Pieces& pieces = packets.back();
      if (!pieces.empty() && pieces.back().inner_from + pieces.back().length == data)
        pieces.back().length += segment;
      else if (segment > 0)
        pieces.push_back(Piece::range(data, segment));
      sizes.back() += segment;
      data += segment;
      if (segment < 255) {
        packets.emplace_back();
        sizes.push_back(0);
      }
    }
    at += page->size;
    // Only the comment packet may be large: it alone is walked without being held.
    for (std::size_t i = 0; i < sizes.size(); ++i)
      if (i != 1 && sizes[i] > MAX_HEADER_PACKET) return std::nullopt;
  }
  packets.resize(static_cast<std::size_t>(codec.header_packets));

  long last = last_page_near_end(raw, first, length);
  if (last < 0) last = last_page_of_run(raw, last_header_page, at, length);
  if (last < 0) return std::nullopt;
  // Read again on its own, the page found valid may be valid no more: the file was rewritten, or is
  // still being written, while it was read. It is then refused as a file without a stream is.
  const auto last_page = page_at(raw, last, length);
  if (!last_page) return std::nullopt;

  bounds::TagBudget budget(pictures);
  TagLib::ByteVector headers;
  std::uint32_t sequence = 0;
  for (int i = 0; i < codec.header_packets; ++i) {
    bounds::PiecesStream packet_stream(stream, packets[std::size_t(i)]);
    TagLib::ByteVector packet;
    if (i == 1) {
      packet_stream.seek(0, TagLib::IOStream::Beginning);
      const TagLib::ByteVector prefix = packet_stream.readBlock(codec.comment_prefix.size());
      const auto comment =
          prefix == codec.comment_prefix
              ? bounds::kept_vorbis_comment(packet_stream, long(prefix.size()), budget, codec.framing_bit)
              : std::nullopt;
      packet = prefix;
      if (comment) packet.append(*comment);
    } else {
      packet_stream.seek(0, TagLib::IOStream::Beginning);
      packet = packet_stream.readBlock(static_cast<unsigned long>(packet_stream.length()));
    }
    append_pages(headers, packet, *first_page, i == 0, sequence);
  }
  return containers::Pieces{Piece::bytes(headers), Piece::range(last, last_page->size)};
}

}  // namespace orvale::ogg
