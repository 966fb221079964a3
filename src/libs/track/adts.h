// Duration of an AAC stream in ADTS frames (.aac files). TagLib has no ADTS reader, so the tag is read
// through its MPEG file class and the length is counted here, frame by frame.
#pragma once

#include <taglib/tfile.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvale::adts {

struct StreamInfo {
  std::uint32_t sample_rate = 0;  // of the first frame
  std::uint64_t frames = 0;
  std::uint64_t samples = 0;  // 1024 per raw data block

  // Whole seconds, the fraction dropped.
  std::uint64_t seconds() const { return sample_rate ? samples / sample_rate : 0; }
};

// Whether an ADTS frame starts at `at`: a frame header there, followed by another header or by the
// end of the file, so that a stray sync word in junk does not start the stream.
bool frame_starts_at(TagLib::File& file, long at);

// Walks the frames of the ADTS stream at `path` from its first frame at `first` (where
// bounds::tagged_stream_start found it) and stops at the end of the file or at the first bytes that
// are not a frame header (a trailing ID3v1 or APE tag), reading the file in large blocks (a file of
// minimal frames holds millions). None when the file cannot be read or holds no frame there.
std::optional<StreamInfo> scan_stream(const std::string& path, long first);

}  // namespace orvale::adts
