/*
 * Makes test audio on demand. audio_template runs ffmpeg once per extension and length, caches the
 * resulting path in a process-wide map under a mutex, and keeps every template in one static
 * temporary folder that lives until the process exits. make_untagged copies a template, and
 * make_tagged then writes tag items with TagLib, putting a separately rendered ID3v2 tag in front
 * of mp3 and aac streams. The remaining helpers read and write whole files and parse the calling
 * thread's or the process's /proc io counters.
 */
#include "tags/audio_fixtures.h"

#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orvale::testing {
namespace {

// Only ASCII letters are lowered and other bytes pass through unchanged, so "FLAC" gives "flac".
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The extension without its dot: "x.AAC" gives "aac", and a path with no extension gives "".
std::string extension_of(const fs::path& p) {
  std::string e = p.extension().string();
  return lower(e.empty() ? e : e.substr(1));
}

// An unknown extension throws here, before any ffmpeg command is run.
const char* ffmpeg_args(const std::string& ext) {
  if (ext == "mp3") return "-c:a libmp3lame -id3v2_version 0 -f mp3";
  if (ext == "aac") return "-c:a aac -f adts";
  if (ext == "m4a") return "-c:a aac -f ipod";
  if (ext == "3gp") return "-c:a aac -f 3gp";
  if (ext == "wav") return "-c:a pcm_s16le -f wav";
  if (ext == "ogg") return "-c:a libvorbis -f ogg";
  if (ext == "opus") return "-c:a libopus -f opus";
  if (ext == "flac") return "-c:a flac -f flac";
  throw std::runtime_error("no fixture format for " + ext);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "orvale-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern holds the created folder's
  // path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing in a destructor, and a failed removal
  // is ignored.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const fs::path& audio_template(const std::string& extension, double seconds) {
  static std::mutex mutex;
  static TempDir dir;
  static std::map<std::string, fs::path> made;
  std::lock_guard lock(mutex);
  // The key is the extension plus seconds as the stream prints it: 3.0 gives "aac-3" and 2.5 gives
  // "mp3-2.5", so equal requests share one file.
  std::ostringstream key;
  key << extension << "-" << seconds;
  auto it = made.find(key.str());
  // Returning a reference into the map is sound because std::map never moves its nodes on insert.
  if (it != made.end()) return it->second;
  fs::path out = dir / ("tone-" + key.str() + "." + extension);
  // Opus only takes 48 kHz; the others are kept small at 8 kHz mono.
  const char* rate =
      extension == "opus" || extension == "aac" || extension == "m4a" || extension == "3gp" ? "48000" : "8000";
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=" << rate
      << ":duration=" << seconds << " -ac 1 -fflags +bitexact -map_metadata -1 " << ffmpeg_args(extension) << " '"
      << out.string() << "'";
  // The path is cached only after ffmpeg succeeds, so a failure throws and a later call tries
  // again.
  if (std::system(cmd.str().c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd.str());
  return made.emplace(key.str(), out).first->second;
}

void make_untagged(const fs::path& dest, double seconds) {
  fs::copy_file(audio_template(extension_of(dest), seconds), dest, fs::copy_options::overwrite_existing);
}

void make_tagged(const fs::path& dest, const TagLib::PropertyMap& props,
                 const std::function<void(TagLib::ID3v2::Tag&)>& edit_id3v2, double seconds) {
  const std::string ext = extension_of(dest);
  make_untagged(dest, seconds);
  if (ext == "mp3" || ext == "aac") {
    // A tag rendered on its own and put in front of the stream: works for ADTS too, which TagLib
    // cannot save into.
    TagLib::ID3v2::Tag tag;
    tag.setProperties(props);
    if (edit_id3v2) edit_id3v2(tag);
    TagLib::ByteVector bytes = tag.render();
    // The whole copied stream is read back before write_file truncates dest, so the tag ends up
    // ahead of the original bytes.
    write_file(dest, std::string(bytes.data(), bytes.size()) + read_file(dest));
  } else if (ext == "wav") {
    TagLib::RIFF::WAV::File file(dest.c_str());
    file.ID3v2Tag()->setProperties(props);
    if (edit_id3v2) edit_id3v2(*file.ID3v2Tag());
    // Only the ID3v2 tag is saved into the WAV file.
    file.save(TagLib::RIFF::WAV::File::ID3v2);
  } else if (ext == "m4a" || ext == "3gp") {
    TagLib::MP4::File file(dest.c_str());
    file.tag()->setProperties(props);
    file.save();
  } else if (ext == "ogg") {
    TagLib::Ogg::Vorbis::File file(dest.c_str());
    file.tag()->setProperties(props);
    file.save();
  } else if (ext == "opus") {
    TagLib::Ogg::Opus::File file(dest.c_str());
    file.tag()->setProperties(props);
    file.save();
  } else if (ext == "flac") {
    TagLib::FLAC::File file(dest.c_str());
    // xiphComment(true) creates the comment block if the template has none.
    file.xiphComment(true)->setProperties(props);
    file.save();
  }
}

TagLib::PropertyMap items(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> list) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : list) {
    TagLib::StringList texts;
    for (const char* v : values) texts.append(TagLib::String(v, TagLib::String::UTF8));
    map.insert(key, texts);
  }
  return map;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void write_sparse_file(const fs::path& path, const std::string& bytes, std::uint64_t size) {
  write_file(path, bytes);
  // truncate extends the file with a hole that reads back as zeros, but it cuts the file if size
  // is smaller than bytes.
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate failed");
}

namespace {

// One count of an I/O file of /proc (/proc/thread-self/io, /proc/self/io).
std::uint64_t io_count(const char* file, const std::string& wanted) {
  std::ifstream io(file);
  std::string key;
  std::uint64_t value = 0;
  // The file's lines read as "key: value" pairs, so wanted must include the colon. A value that
  // fails to parse ends the loop and leads to the throw below.
  while (io >> key >> value)
    if (key == wanted) return value;
  throw std::runtime_error("no " + wanted + " in " + file);
}

}  // namespace

std::uint64_t bytes_read_by_this_thread() { return io_count("/proc/thread-self/io", "rchar:"); }

std::uint64_t bytes_read_by_this_process() { return io_count("/proc/self/io", "rchar:"); }

std::uint64_t reads_made_by_this_thread() { return io_count("/proc/thread-self/io", "syscr:"); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // If the file cannot be opened, nothing is copied and the result is an empty string.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orvale::testing
