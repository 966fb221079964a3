#include "libs/track/vorbis_comment.h"

#include <taglib/tstring.h>

#include <algorithm>

namespace orvale::bounds {
namespace {

// Enough of a field to find the "=" after its name: real names are a few tens of bytes.
constexpr long MAX_FIELD_NAME = 256;

TagLib::ByteVector le32(std::uint32_t n) { return TagLib::ByteVector::fromUInt(n, false); }

// The bytes a picture field decodes to (three quarters of its Base64 value); -1 for a field that is
// not a picture (METADATA_BLOCK_PICTURE, or the older COVERART).
long picture_bytes(const TagLib::ByteVector& head, long length) {
  const int separator = head.find("=");
  if (separator <= 0) return -1;
  const TagLib::String name = TagLib::String(head.mid(0, static_cast<unsigned int>(separator))).upper();
  if (name != "METADATA_BLOCK_PICTURE" && name != "COVERART") return -1;
  return (length - separator - 1) / 4 * 3;
}

}  // namespace

std::optional<TagLib::ByteVector> kept_vorbis_comment(TagLib::IOStream& stream, long from, TagBudget& budget,
                                                      bool framing_bit) {
  const long end = stream.length();
  long at = from;
  // A little-endian 32-bit number at `at`, or none where the stream ends first.
  const auto u32 = [&]() -> std::optional<std::uint32_t> {
    if (end - at < 4) return std::nullopt;
    stream.seek(at);
    const TagLib::ByteVector bytes = stream.readBlock(4);
    if (bytes.size() != 4) return std::nullopt;
    at += 4;
    return bytes.toUInt(false);
  };
  const auto vendor_length = u32();
  if (!vendor_length || *vendor_length > static_cast<std::uint64_t>(end - at)) return std::nullopt;
  TagLib::ByteVector vendor;
  if (budget.keep_text(long(*vendor_length))) {
    stream.seek(at);
    vendor = stream.readBlock(*vendor_length);
  }
  at += long(*vendor_length);
  const auto count = u32();
  if (!count) return std::nullopt;

  TagLib::ByteVector fields;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < std::min(*count, std::uint32_t(MAX_COMMENT_FIELDS)); ++i) {
    const auto length = u32();
    if (!length || *length > static_cast<std::uint64_t>(end - at)) break;
    stream.seek(at);
    const TagLib::ByteVector head =
        stream.readBlock(static_cast<unsigned long>(std::min(long(*length), MAX_FIELD_NAME)));
    const long picture = picture_bytes(head, long(*length));
    const bool keep = picture >= 0 ? budget.keep_picture(picture) : budget.keep_text(long(*length));
    if (keep) {
      stream.seek(at);
      fields.append(le32(*length));
      fields.append(stream.readBlock(*length));
      ++kept;
    }
    at += long(*length);
  }
  TagLib::ByteVector out = le32(vendor.size());
  out.append(vendor);
  out.append(le32(kept));
  out.append(fields);
  if (framing_bit) out.append(char(1));
  return out;
}

}  // namespace orvale::bounds
