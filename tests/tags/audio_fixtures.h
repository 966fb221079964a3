// Small audio files for tests, made at test time: one ffmpeg tone per format (cached for the process),
// tagged with TagLib so each test states exactly the tag items it needs.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvale::testing {

// A fresh temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// An untagged tone of `seconds` in the format of `extension` (mp3, aac, m4a, 3gp, wav, ogg, opus,
// flac), made once per process. mp3 and wav carry no tag at all.
const std::filesystem::path& audio_template(const std::string& extension, double seconds = 2.5);

// Copies the template for the extension of `dest` (ASCII lower-cased) and writes `items` as its
// primary tag: ID3v2 for mp3, aac and wav; MP4 items for m4a and 3gp; Vorbis comments otherwise.
// `edit_id3v2` may change the ID3v2 tag further (frames TagLib does not map).
void make_tagged(const std::filesystem::path& dest, const TagLib::PropertyMap& items,
                 const std::function<void(TagLib::ID3v2::Tag&)>& edit_id3v2 = {}, double seconds = 2.5);

// Copies the untagged template for the extension of `dest`.
void make_untagged(const std::filesystem::path& dest, double seconds = 2.5);

// A property map from key/value lists: items({{"ARTIST", {"A", "B"}}, {"TITLE", {"T"}}}).
TagLib::PropertyMap items(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> list);

void write_file(const std::filesystem::path& path, const std::string& bytes);
// `bytes`, then zeros up to `size` bytes in all (a sparse file: no disk space for the zeros).
void write_sparse_file(const std::filesystem::path& path, const std::string& bytes, std::uint64_t size);

// The bytes the calling thread has read from files and sockets so far (rchar of /proc/thread-self/io):
// the difference over a call shows how much of a file it read.
std::uint64_t bytes_read_by_this_thread();
// The same for every thread of this process (rchar of /proc/self/io).
std::uint64_t bytes_read_by_this_process();
// The read calls the calling thread has made so far (syscr of /proc/thread-self/io).
std::uint64_t reads_made_by_this_thread();
std::string read_file(const std::filesystem::path& path);

}  // namespace orvale::testing
