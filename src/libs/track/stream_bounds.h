// How far the readers look for a stream in a file. TagLib searches for an MPEG frame, a FLAC or Ogg
// stream marker and an Ogg stream's last page without a bound, so a file that is not what its name
// says (gigabytes of zeros named .flac, a valid stream followed by junk) is read whole, for seconds or
// minutes. These checks judge such a file from its first and last few kilobytes; once they have found
// the stream, TagLib's own searches stop where they did. The track reader and the cover reader both
// ask them first.
#pragma once

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <optional>
#include <vector>

#include "libs/track/read_limits.h"
#include "libs/track/tags.h"

namespace orvale::bounds {

// Bytes of junk tolerated where a tag or the audio stream is expected.
inline constexpr long MAX_JUNK = 1024;

// Whether a read keeps a tag's pictures: the track reader never loads them, the cover reader keeps
// those within the bounds below. TagLib parses every picture it is handed, so a picture left out of
// what it is given is the only one that costs nothing.
enum class Pictures { LeftOut, Kept };

// What one read keeps of a tag's units in all. The text units (ID3v2 frames other than pictures,
// Vorbis comment fields) up to FLAC's largest metadata block, 16 MiB; the pictures each and together
// up to MAX_COVER_BYTES, each counted as TagLib holds it: the picture's bytes with its MIME type and
// description (an APIC frame, a PICTURE block, a Vorbis comment's Base64 field decoded). A unit past
// these is left out, as if the tag did not hold it, so a picture past the limit is no embedded cover.
// Real tags hold a few kilobytes of text and a cover of a few megabytes.
inline constexpr long MAX_TEXT_BYTES = 16L << 20;
inline constexpr long MAX_PICTURE_BYTES = MAX_COVER_BYTES;

// Keeps the text units and the pictures of one tag within the bounds above, in tag order.
class TagBudget {
 public:
  explicit TagBudget(Pictures pictures) : pictures_(pictures) {}
  // Whether a picture of `bytes` (as stored) is kept; counts it when it is.
  bool keep_picture(long bytes) {
    return pictures_ == Pictures::Kept && take(picture_bytes_, bytes, MAX_PICTURE_BYTES);
  }
  // Whether a text unit of `bytes` is kept; counts it when it is.
  bool keep_text(long bytes) { return take(text_bytes_, bytes, MAX_TEXT_BYTES); }
  // The most bytes a picture, or a text unit, may have and still be kept: none for a picture when
  // pictures are left out.
  long pictures_left() const { return pictures_ == Pictures::Kept ? MAX_PICTURE_BYTES - picture_bytes_ : 0; }
  long text_left() const { return MAX_TEXT_BYTES - text_bytes_; }

 private:
  static bool take(long& used, long bytes, long limit) {
    if (bytes < 0 || bytes > limit - used) return false;
    used += bytes;
    return true;
  }
  Pictures pictures_;
  long picture_bytes_ = 0;
  long text_bytes_ = 0;
};

// TagLib's File over a stream, for reading blocks and MPEG frame headers without parsing anything.
class RawFile : public TagLib::File {
 public:
  explicit RawFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

// A read-only view of another stream: what it shows is the subclass's; writes do nothing.
class ReadOnlyView : public TagLib::IOStream {
 public:
  explicit ReadOnlyView(TagLib::IOStream& inner) : inner_(inner) {}
  TagLib::FileName name() const override { return inner_.name(); }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return inner_.isOpen(); }
  void clear() override { inner_.clear(); }
  void truncate(long) override {}

 protected:
  TagLib::IOStream& inner_;
};

// The bytes [offset, offset + length) of a stream, read-only, seen as a whole stream. TagLib is given
// the first bytes of a file whose stream ends long before the file does, so that its search for the
// stream's end starts there, and an ID3v2 tag's bytes alone, so that it never searches a file for one.
class BoundedStream : public ReadOnlyView {
 public:
  BoundedStream(TagLib::IOStream& inner, long offset, long length)
      : ReadOnlyView(inner), offset_(offset), length_(length) {}
  TagLib::ByteVector readBlock(unsigned long length) override;
  void seek(long offset, Position p) override;
  long tell() const override { return inner_.tell() - offset_; }
  long length() override { return length_; }

 private:
  long offset_;
  long length_;
};

// Pieces of a stream, byte ranges of it or bytes held here, seen as one read-only stream of their
// total length: TagLib is given the parts of a file it needs, in a shape it reads right.
class PiecesStream : public ReadOnlyView {
 public:
  struct Piece {
    long length = 0;
    long inner_from = -1;  // where the piece starts in the inner stream; -1 for the bytes held
    TagLib::ByteVector held;

    static Piece range(long from, long length) { return {length, from, {}}; }
    static Piece bytes(const TagLib::ByteVector& held) { return {long(held.size()), -1, held}; }
  };

  PiecesStream(TagLib::IOStream& inner, std::vector<Piece> pieces);
  TagLib::ByteVector readBlock(unsigned long length) override;
  void seek(long offset, Position p) override;
  long tell() const override { return position_; }
  long length() override { return length_; }

 private:
  std::vector<Piece> pieces_;
  long length_ = 0;
  long position_ = 0;
};

// ID3v2 tags that follow one another at a stream's start are all stepped over (a file may carry a
// second tag written in front of it by another program); this many at most, so that a file of
// nothing but empty tag headers is still judged from its first few kilobytes.
inline constexpr int MAX_STACKED_ID3V2_TAGS = 16;

// The whole size (header, body, footer) of the ID3v2 tag whose 10-byte header is at `header`; 0 when
// those bytes are not a tag header.
long id3v2_tag_size(const unsigned char* header);

bool is_mpeg_frame_sync(const TagLib::ByteVector& bytes, unsigned int at);

// The end of the ID3v2 tags that follow one another from `at` (at most MAX_STACKED_ID3V2_TAGS);
// `at` itself when no tag starts there.
long end_of_id3v2_tags(RawFile& raw, long at);

// Where a stream of frames with an ID3v2 primary tag (MPEG audio, ADTS) begins.
struct TaggedStreamStart {
  long tag = -1;      // the primary tag, the first of the leading ID3v2 tags; -1 when there is none
  long tag_size = 0;  // its whole size
  long frame = -1;    // the first frame; -1 when none starts where the tolerated junk allows
};

// Both judged from a file's first few kilobytes: the first tag header or frame within MAX_JUNK bytes
// of the start, then, after a tag and the tags that follow it, the first frame within MAX_JUNK bytes of
// their end (MPEG audio: mpeg::MAX_JUNK_BEFORE_FRAMES). "ID3" bytes that do not begin a valid tag
// header are junk like any other, and a tag is never looked for further on: TagLib's MPEG reader
// searches a whole file for one, byte by byte, when none is at its start (always for ADTS, whose
// frames it does not know), so it is given only the tag's bytes, or the file from the tag on. `type`
// is AudioFileType::Mpeg or AudioFileType::Adts.
TaggedStreamStart tagged_stream_start(RawFile& raw, AudioFileType type);

// Where a stream's marker ("fLaC", "OggS") starts, by the same rule; -1 when it does not.
long marker_within_junk(RawFile& raw, const TagLib::ByteVector& marker);

}  // namespace orvale::bounds
