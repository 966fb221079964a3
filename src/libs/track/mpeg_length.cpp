#include "libs/track/mpeg_length.h"

#include <taglib/mpegheader.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/xingheader.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/track/block_reader.h"

namespace orvale::mpeg {
namespace {

using bounds::RawFile;

// The longest MPEG audio frame: layer II at 160 kb/s and 8 kHz (MPEG 2.5), with its padding byte.
constexpr long MAX_FRAME = 2881;

// A frame that ends a stream starts within the tolerated junk and two of the longest frames of its
// end.
constexpr long END_WINDOW = bounds::MAX_JUNK + 2 * MAX_FRAME;

constexpr long APE_FOOTER = 32;
constexpr std::uint32_t APE_HAS_HEADER = 0x80000000u;

struct Frame {
  long length = 0;
  std::uint64_t samples = 0;
  int sample_rate = 0;
  int bitrate = 0;  // kb/s
  int layer = 0;
  bool padded = false;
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
    return {header.frameLength(), static_cast<std::uint64_t>(header.samplesPerFrame()),
            header.sampleRate(),  header.bitrate(),
            header.layer(),       header.isPadded()};
  }

  std::unordered_map<std::uint16_t, Frame> known_;
};

// Whether two headers belong to one stream: the same version, layer and sample rate (TagLib's test).
bool same_stream(const unsigned char* a, const unsigned char* b) {
  return a[0] == b[0] && (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// Whether a frame starts at `b[at]` and is followed by a frame of the same stream, or ends the stream
// at `end`; `size` bytes of `b` were read. A stray sync word in junk is rarely followed by another.
bool frame_pair_at(FrameHeaders& headers, const unsigned char* b, long size, long at, long end) {
  if (at + 4 > size) return false;
  const Frame* frame = headers.at(b + at);
  if (!frame) return false;
  const long next = at + frame->length;
  if (next == end) return true;
  return next + 4 <= size && next + 4 <= end && headers.at(b + next) && same_stream(b + at, b + next);
}

// The same, read from the file at `at`.
bool frame_pair_at(RawFile& raw, FrameHeaders& headers, long at, long end) {
  raw.seek(at);
  const TagLib::ByteVector bytes = raw.readBlock(static_cast<unsigned long>(MAX_FRAME + 4));
  return frame_pair_at(headers, reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()), 0, end - at);
}

// Whether a frame of the stream from `first` starts within END_WINDOW bytes before `end` and is
// followed by another.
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

// A first frame's frame count (a Xing, Info or VBRI header, which always give the stream's bytes
// too where TagLib reads them).
struct FrameCount {
  std::uint64_t frames = 0;
  long bytes = 0;         // of the whole stream, this frame included
  long frame_length = 0;  // of this frame, which holds no audio
  std::uint64_t samples_per_frame = 0;
  int sample_rate = 0;
  unsigned char header[4] = {};
};

std::optional<FrameCount> frame_count(RawFile& raw, long first) {
  const TagLib::MPEG::Header header(&raw, first, false);
  if (!header.isValid() || header.samplesPerFrame() <= 0 || header.sampleRate() <= 0 || header.frameLength() <= 0)
    return std::nullopt;
  raw.seek(first);
  const TagLib::ByteVector frame = raw.readBlock(static_cast<unsigned long>(header.frameLength()));
  const TagLib::MPEG::XingHeader xing(frame);
  if (!xing.isValid() || frame.size() < 4) return std::nullopt;
  FrameCount count{xing.totalFrames(), long(xing.totalSize()), header.frameLength(),
                   static_cast<std::uint64_t>(header.samplesPerFrame()), header.sampleRate()};
  std::copy_n(reinterpret_cast<const unsigned char*>(frame.data()), 4, count.header);
  return count;
}

// The length of a frame of `count`'s stream at the bit rate of `index` (1 the lowest, 14 the highest),
// without padding.
long frame_length_at(FrameHeaders& headers, const FrameCount& count, unsigned index) {
  const unsigned char b[4] = {count.header[0], count.header[1],
                              static_cast<unsigned char>((index << 4) | (count.header[2] & 0x0C)), count.header[3]};
  const Frame* frame = headers.at(b);
  return frame ? frame->length : 0;
}

// Whether the stream from `first` to `end` holds the frames `count` says: its bytes are there, they
// could hold that many frames, frames end there (not zeros where the rest was lost) and none follow
// (not another stream joined after it).
bool count_holds(RawFile& raw, long first, long end, const FrameCount& count) {
  const long stream_end = first + count.bytes;
  if (count.bytes <= count.frame_length || stream_end > end) return false;
  FrameHeaders headers;
  const auto audio = static_cast<std::uint64_t>(count.bytes - count.frame_length);
  const long shortest = frame_length_at(headers, count, 1);
  const long longest = frame_length_at(headers, count, 14);
  // Encoders differ on whether the count holds the frame it is in.
  if (shortest <= 0 || longest <= 0 || (count.frames - 1) * std::uint64_t(shortest) > audio ||
      count.frames * std::uint64_t(longest + 4) < audio)
    return false;
  if (stream_end < end && frame_pair_at(raw, headers, stream_end, end)) return false;
  return frame_near_end(raw, first, stream_end);
}

// The samples counted at each sample rate: a stream may change its rate (streams joined), and each
// frame lasts its own samples at its own rate.
class Durations {
 public:
  void add(const Frame& frame) {
    for (auto& [rate, samples] : by_rate_)
      if (rate == frame.sample_rate || rate == 0) {
        rate = frame.sample_rate;
        samples += frame.samples;
        return;
      }
  }

  std::uint64_t whole_seconds() const {
    double seconds = 0;
    for (const auto& [rate, samples] : by_rate_)
      if (rate > 0) seconds += double(samples) / rate;
    return static_cast<std::uint64_t>(seconds);
  }

 private:
  // MPEG audio knows nine sample rates.
  std::array<std::pair<int, std::uint64_t>, 9> by_rate_{};
};

// The first frame that starts in [from, limit) and is followed by a frame of the same stream (or
// ends the audio at `end`), or -1: where the frames go on after a damaged stretch.
long next_frame(bounds::BlockReader& reader, FrameHeaders& headers, long from, long limit, long end) {
  for (long at = from; at < limit && at + 4 <= end; ++at) {
    const long available = std::min(end - at, MAX_FRAME + 4);
    const unsigned char* b = reader.bytes(at, available);
    if (!b) return -1;
    if (frame_pair_at(headers, b, available, 0, end - at)) return at;
  }
  return -1;
}

std::uint64_t counted_seconds(TagLib::IOStream& stream, long first, long end) {
  bounds::BlockReader reader(stream);
  FrameHeaders headers;
  Durations durations;
  for (long at = first; at + 4 <= end;) {
    const unsigned char* b = reader.bytes(at, 4);
    if (!b) break;
    if (const Frame* frame = headers.at(b)) {
      durations.add(*frame);
      at += frame->length;
      continue;
    }
    at = next_frame(reader, headers, at + 1, std::min(end, at + 1 + MAX_DAMAGED_STRETCH), end);
    if (at < 0) break;
  }
  return durations.whole_seconds();
}

// A constant bit rate judged from runs of frames sampled across a stream, so that its length comes
// from its size without reading its audio. Runs of SAMPLE_FRAMES frames are read at the stream's start,
// at SAMPLE_PLACES places spread evenly between and at its end, each in a few reads of at most
// BlockReader::HEADER_BLOCK bytes (TagLib's file stream reads a larger block only after finding the
// file's length, which costs reads of its own); away from the start a run begins at the first chain
// of frames after its place. Every sampled frame must be of the first frame's version, layer, bit rate
// and sample rate (padding and channel mode aside), and the last run's frames must reach the stream's
// end: its last frame may be cut short, or followed by fewer than four bytes, as the count takes it.
//
// The frames of a stream at one bit rate lie on a grid: frame k starts at k times the average frame
// length from the first, rounded down, give or take where the grid starts. The average is the exact
// length, samples * bit rate / (8 * sample rate), where the encoder pads some frames to keep to it;
// the unpadded length where it pads none; that plus one where it pads all (an average off by a
// fraction of a byte is off by up to half a percent of the length). Every sampled frame must lie on
// one of these grids: their offsets from it, measured exactly, all within one byte. A stretch of junk,
// damage that took or added bytes, or frames at another bit rate between two runs move the frames
// after it off that grid, unless it happens to be a whole number of grid periods long. Then the last
// frame's place on the grid gives the frame count. Layer I frames (padded in 4-byte slots, and rare)
// are always counted.
//
// The samples make a judgement, not a proof: a stretch at another bit rate that no run lands in and
// whose length is a whole number of grid periods is measured as frames of the first. Where an encoder
// pads, its padding's phase rarely survives such a stretch; at 48, 32, 24, 16, 12 and 8 kHz, whose
// frames are a whole number of bytes long and never padded, a stretch at twice the bit rate always
// lines up. Only counting every frame sees it, which is what the samples are there to spare.
class ConstantRate {
 public:
  ConstantRate(TagLib::IOStream& stream, long first, long end) : stream_(stream), first_(first), end_(end) {}

  // Reads the first frame and, where the stream is long enough to be sampled, asks for the pages of the
  // runs (fetched while the caller goes on, see fetch_ahead). False where the frames must be counted.
  bool prepare() {
    if (end_ - first_ < 4 || !read(first_, 4)) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(run_.data());
    frame_ = headers_.at(b);
    if (!frame_ || frame_->layer < 2 || frame_->bitrate <= 0) return false;
    version_layer_ = b[1] & 0xFE;
    rate_bits_ = b[2] & 0xFC;
    unpadded_ = frame_->length - (frame_->padded ? 1 : 0);
    // A run's bytes: a frame's length to find its first frame in, its frames, and the next header.
    run_bytes_ = (SAMPLE_FRAMES + 1) * (unpadded_ + 1) + 4;
    // A shorter stream is counted: the samples would be much of it.
    if (end_ - first_ < SAMPLED_SHARE * (SAMPLE_PLACES + 2) * run_bytes_) return false;
    // Each place between at the start of a page of the file, so that its run is mostly read in one page.
    for (long place = 1; place <= SAMPLE_PLACES; ++place)
      places_.push_back((first_ + (end_ - first_) * place / (SAMPLE_PLACES + 1)) & ~(PAGE - 1));
    fetch_ahead();
    return true;
  }

  // The stream's length in whole seconds, or nothing where its frames must be counted. Once prepared.
  std::optional<std::uint64_t> seconds() {
    if (!frame_ || places_.empty()) return std::nullopt;
    const Frame* frame = frame_;
    if (!sample(first_, Run::Start) || !sample(end_ - run_bytes_, Run::End)) return std::nullopt;
    for (const long place : places_)
      if (!sample(place, Run::Between)) return std::nullopt;
    std::sort(starts_.begin(), starts_.end());
    if (std::adjacent_find(starts_.begin(), starts_.end()) != starts_.end()) return std::nullopt;

    // The exact average first, 1 / 8 of samples * bit rate in kb/s * 1000 bytes per second, per sample
    // rate: what most encoders keep to. Runs that happen to hold only padded frames (or none) of such a
    // stream can also fit the grid of a whole length, modulo its period, in a long stream, which would
    // miss frames; the grid of a whole length is the average only of an encoder that pads none or all.
    std::optional<std::int64_t> last =
        last_on_grid(std::int64_t(frame->samples) * frame->bitrate * 125, frame->sample_rate);
    if (!last && padded_ == 0) last = last_on_grid(unpadded_, 1);
    if (!last && padded_ == long(starts_.size())) last = last_on_grid(unpadded_ + 1, 1);
    if (!last) return std::nullopt;
    return static_cast<std::uint64_t>(*last + 1) * frame->samples / static_cast<std::uint64_t>(frame->sample_rate);
  }

 private:
  static constexpr long SAMPLE_FRAMES = 8;
  static constexpr long SAMPLE_PLACES = 8;
  // Frames in a row that show where the frames go on after a run's place.
  static constexpr long CHAIN = 3;
  // The samples take at most one part in this many of the stream.
  static constexpr long SAMPLED_SHARE = 8;
  // What the file's reads fetch at least (the C library's buffer, the page cache's pages).
  static constexpr long PAGE = 4096;

  enum class Run { Start, Between, End };

  // Asks the system to fetch the pages of the runs at `places` and at the end at once, where the stream
  // is a file that has a name (TagLib's file stream, whose offsets are the file's): read one after
  // another from a disk or a network share, each run would wait for its own. Only advice: where the
  // file cannot be opened again, the runs are read all the same.
  void fetch_ahead() const {
    const TagLib::FileName name = stream_.name();
    if (!name || !*name) return;
    // Not held up should the path have become a pipe meanwhile.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    ::posix_fadvise(fd, end_ - run_bytes_, run_bytes_, POSIX_FADV_WILLNEED);
    for (const long place : places_) ::posix_fadvise(fd, place, run_bytes_, POSIX_FADV_WILLNEED);
    ::close(fd);
  }

  // Reads the `size` bytes at `from` into run_; false when the stream ends before them.
  bool read(long from, long size) {
    run_.clear();
    stream_.seek(from);
    while (long(run_.size()) < size) {
      const TagLib::ByteVector piece = stream_.readBlock(
          static_cast<unsigned long>(std::min(size - long(run_.size()), bounds::BlockReader::HEADER_BLOCK)));
      if (piece.isEmpty()) return false;
      run_.append(piece.data(), piece.size());
    }
    return true;
  }

  // The frame whose header is at `b[at]`, when it is of the first frame's kind and within the run.
  const Frame* alike(const unsigned char* b, long at) {
    if (at + 4 > long(run_.size()) || b[at] != 0xFF || (b[at + 1] & 0xFE) != version_layer_ ||
        (b[at + 2] & 0xFC) != rate_bits_)
      return nullptr;
    return headers_.at(b + at);
  }

  // Whether CHAIN frames of the first frame's kind follow one another from `b[at]`.
  bool chain_at(const unsigned char* b, long at) {
    for (long n = 0; n < CHAIN; ++n) {
      const Frame* frame = alike(b, at);
      if (!frame) return false;
      at += frame->length;
    }
    return true;
  }

  // Notes the frames of the run at `from`; false where it is not a run of frames of the first
  // frame's kind (or, at the end, one that reaches the stream's end).
  bool sample(long from, Run run) {
    if (!read(from, std::min(run_bytes_, end_ - from))) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(run_.data());
    long at = 0;
    if (run != Run::Start) {
      // A frame starts within a frame's length of any place in a stream of frames.
      while (at <= unpadded_ && !chain_at(b, at)) ++at;
      if (at > unpadded_) return false;
    }
    long frames = 0;
    for (; at + 4 <= long(run_.size()) && (run == Run::End || frames < SAMPLE_FRAMES); ++frames) {
      const Frame* frame = alike(b, at);
      if (!frame) return false;
      starts_.push_back(from + at);
      padded_ += frame->padded ? 1 : 0;
      at += frame->length;
    }
    // The end's run stops where fewer than four bytes are left: its last frame is the stream's last.
    return run == Run::End || frames == SAMPLE_FRAMES;
  }

  // The place of the last sampled frame on the grid of an average of `bytes` / `per` bytes from the
  // first frame, when every sampled frame lies on that grid.
  std::optional<std::int64_t> last_on_grid(std::int64_t bytes, std::int64_t per) const {
    // Each frame's offset from its place on the grid, in 1 / `per` bytes.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::int64_t place = 0;
    for (const long start : starts_) {
      const std::int64_t scaled = std::int64_t(start - first_) * per;
      place = (2 * scaled + bytes) / (2 * bytes);
      const std::int64_t offset = scaled - place * bytes;
      lowest = std::min(lowest, offset);
      highest = std::max(highest, offset);
    }
    if (highest - lowest >= per) return std::nullopt;
    return place;
  }

  TagLib::IOStream& stream_;
  const long first_;
  const long end_;
  FrameHeaders headers_;
  const Frame* frame_ = nullptr;  // the first, once prepared (kept by headers_)
  std::vector<long> places_;      // of the runs between the start and the end
  std::string run_;               // the bytes of the run being read
  unsigned version_layer_ = 0;
  unsigned rate_bits_ = 0;
  long unpadded_ = 0;
  long run_bytes_ = 0;
  std::vector<long> starts_;  // of the sampled frames
  long padded_ = 0;           // of the sampled frames
};

}  // namespace

long first_frame_after(RawFile& raw, long from) {
  const long file_end = raw.length();
  const long limit = from + MAX_JUNK_BEFORE_FRAMES + 1;  // where the first frame may start at the latest
  FrameHeaders headers;
  // A first block of a few kilobytes, as the first frame is mostly right after the tag; then larger ones.
  long block = 1 << 12;
  for (long start = from; start < limit && start < file_end; start += block, block = 1 << 16) {
    block = std::min(block, limit - start);
    raw.seek(start);
    // The block, and the header after the longest frame that starts in it.
    const TagLib::ByteVector bytes = raw.readBlock(static_cast<unsigned long>(block + MAX_FRAME + 4));
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (long i = 0; i < block && i + 4 <= long(bytes.size()); ++i)
      if (b[i] == 0xFF && frame_pair_at(headers, b, long(bytes.size()), i, file_end - start)) return start + i;
  }
  return -1;
}

long audio_end(RawFile& raw, long first) {
  // Before an ID3v1 tag (its "TAG" 128 bytes from the end, unless those are part of an APEv2
  // "APETAGEX", as TagLib judges), then before an APEv2 tag that ends there (its size from its
  // footer, its optional header counted). A footer that claims a tag starting before the stream is
  // junk of its own length.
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

// The stream's length from the frame count, known at once; else the stream from `first` (past the
// frame that holds a count that cannot be true) to `end`, sampled or counted.
struct StreamLength::Measure {
  std::optional<std::uint64_t> counted;
  std::optional<ConstantRate> rate;
  long first = 0;
  long end = 0;
};

StreamLength::StreamLength(RawFile& raw, TagLib::IOStream& stream, long first, long end)
    : stream_(stream), measure_(std::make_unique<Measure>()) {
  const auto count = frame_count(raw, first);
  if (count && count_holds(raw, first, end, *count)) {
    measure_->counted = count->frames * count->samples_per_frame / static_cast<std::uint64_t>(count->sample_rate);
    return;
  }
  // The frame that holds the count holds no audio.
  measure_->first = count ? first + count->frame_length : first;
  measure_->end = end;
  measure_->rate.emplace(stream, measure_->first, end);
  if (!measure_->rate->prepare()) measure_->rate.reset();
}

StreamLength::~StreamLength() = default;

std::uint64_t StreamLength::seconds() {
  if (measure_->counted) return *measure_->counted;
  if (measure_->rate)
    if (const auto seconds = measure_->rate->seconds()) return *seconds;
  return counted_seconds(stream_, measure_->first, measure_->end);
}

std::uint64_t stream_seconds(RawFile& raw, TagLib::IOStream& stream, long first, long end) {
  return StreamLength(raw, stream, first, end).seconds();
}

}  // namespace orvale::mpeg
