#include "libs/track/flac_blocks.h"

#include <vector>

#include "libs/track/vorbis_comment.h"

namespace orvale::flac {
namespace {

enum BlockType : int { STREAMINFO = 0, PADDING = 1, SEEKTABLE = 3, VORBIS_COMMENT = 4, PICTURE = 6 };
constexpr unsigned char LAST_BLOCK = 0x80;
constexpr long BLOCK_HEADER = 4;

using Piece = bounds::PiecesStream::Piece;

// A block kept for TagLib: its type and its contents, as a range of the file or as bytes rebuilt here.
struct KeptBlock {
  int type = 0;
  Piece contents;
};

TagLib::ByteVector block_header(int type, long length, bool last) {
  TagLib::ByteVector header = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(length), true);
  header[0] = char(type | (last ? LAST_BLOCK : 0));
  return header;
}

}  // namespace

std::optional<containers::Pieces> flac_stream(TagLib::IOStream& stream, bounds::Pictures pictures) {
  bounds::RawFile raw(&stream);
  const long marker = bounds::marker_within_junk(raw, "fLaC");
  if (marker < 0) return std::nullopt;
  const long file_length = raw.length();
  bounds::TagBudget budget(pictures);
  std::vector<KeptBlock> kept;
  bool comment_seen = false;
  long at = marker + 4;
  for (int count = 0;; ++count) {
    if (count == containers::MAX_UNITS) return std::nullopt;
    raw.seek(at);
    const TagLib::ByteVector header = raw.readBlock(BLOCK_HEADER);
    if (header.size() != BLOCK_HEADER) return std::nullopt;
    const auto first = static_cast<unsigned char>(header[0]);
    const int type = first & ~LAST_BLOCK;
    const long length = long(header.toUInt(1U, 3U, true));
    const long contents = at + BLOCK_HEADER;
    if (length > file_length - contents) return std::nullopt;
    if (count == 0 && (type != STREAMINFO || length != STREAMINFO_BYTES)) return std::nullopt;
    if (length == 0 && type != PADDING && type != SEEKTABLE) return std::nullopt;
    if (count == 0) {
      kept.push_back({type, Piece::range(contents, length)});
    } else if (type == VORBIS_COMMENT && !comment_seen) {
      // TagLib takes the first comment block and drops the others.
      comment_seen = true;
      bounds::BoundedStream block(stream, contents, length);
      const auto comment = bounds::kept_vorbis_comment(block, 0, budget, false);
      // One cut short before its field count is handed as it is (at most a block's 16 MiB): TagLib
      // reads an empty comment from it.
      kept.push_back({type, comment ? Piece::bytes(*comment) : Piece::range(contents, length)});
    } else if (type == PICTURE && budget.keep_picture(length)) {
      kept.push_back({type, Piece::range(contents, length)});
    }
    at = contents + length;
    if (first & LAST_BLOCK) break;
  }
  containers::Pieces pieces = {Piece::bytes("fLaC")};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    pieces.push_back(Piece::bytes(block_header(kept[i].type, kept[i].contents.length, i + 1 == kept.size())));
    pieces.push_back(std::move(kept[i].contents));
  }
  pieces.push_back(Piece::range(at, file_length - at));
  return pieces;
}

}  // namespace orvale::flac
