// Duration of an AAC stream in ADTS frames (.aac files). TagLib has no ADTS reader, so the tag is read
// through its MPEG file class and the length is counted here, frame by frame.
#pragma once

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

// Where the first frame of the ADTS stream at `path` starts, found as scan_stream finds it; none when
// there is none within the bounds. Reads only the first few kilobytes after the tags.
std::optional<long> first_frame_offset(const std::string& path);

// Walks the frames of the ADTS stream at `path`: skips the leading ID3v2 tags, then up to 1024 bytes
// of junk before the first frame, and stops at the end of the file or at the first bytes that are
// not a frame header (a trailing ID3v1 or APE tag). None when the file cannot be read or holds no frame.
std::optional<StreamInfo> scan_stream(const std::string& path);

}  // namespace orvale::adts
