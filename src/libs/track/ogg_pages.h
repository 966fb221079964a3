// How far the readers walk an Ogg stream's pages. TagLib 1.13 reads an Ogg Vorbis or Opus file's
// header packets from the first page, searching for it from the file's first byte, and its last page
// by searching back from the file's end, both without a bound; it copies every packet whole and
// decodes every picture of the comment packet. The readers find both within bounds here and hand
// TagLib a stream rebuilt from what they found: the header packets, on pages made here, then the
// stream's last page.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <optional>

#include "libs/track/containers.h"
#include "libs/track/stream_bounds.h"

namespace orvale::ogg {

// The pages walked for the header packets at most: enough for a comment packet of 1 GiB (one with a
// picture past the bound, which is stepped over without being read).
inline constexpr int MAX_HEADER_PAGES = 16384;
// The largest identification or setup header kept; real ones are tens of bytes and a few kilobytes.
inline constexpr long MAX_HEADER_PACKET = 1L << 20;
// How far from the end the last page is looked for: real files end with it, or with a short tag after
// it. Beyond, the pages that follow the header packets are walked, this many at most, for a stream
// followed by junk.
inline constexpr long MAX_TAIL_SEARCH = 256L << 10;
inline constexpr long MAX_WALKED_PAGES = 1L << 20;

// What the readers of one codec need of its stream.
struct Codec {
  int header_packets = 0;             // the packets before the audio: identification, comment (, setup)
  TagLib::ByteVector comment_prefix;  // what begins the comment packet, before the comment structure
  bool framing_bit = false;           // whether the comment structure ends with a framing byte
};

// Vorbis: identification, comment ("\x03vorbis", framing byte) and setup packets.
Codec vorbis();
// Opus: identification and comment ("OpusTags") packets.
Codec opus();

// What TagLib's Ogg readers are given of a file: the codec's header packets on pages made here (the
// first page's granule position and serial number kept; the comment packet rebuilt with the fields the
// read keeps, bounds::kept_vorbis_comment), then the last valid page within MAX_TAIL_SEARCH bytes of
// the file's end as it is, else the last page of the run of pages after the header packets (walked
// within MAX_WALKED_PAGES). The first page is looked for as bounds::marker_within_junk looks, after any
// stacked ID3v2 tags. A comment packet that does not begin with the codec's prefix is handed as its
// first bytes, so that TagLib refuses it as it would the file. None when no page starts where the
// first must, when the header packets are not complete within MAX_HEADER_PAGES valid pages or an
// identification or setup packet passes MAX_HEADER_PACKET, when the run of pages goes on past
// MAX_WALKED_PAGES, or when the last page, read again on its own, is not valid any more (the file
// changed while it was read).
std::optional<containers::Pieces> ogg_stream(TagLib::IOStream& stream, const Codec& codec, bounds::Pictures pictures);

}  // namespace orvale::ogg
