// Library scan benchmark (see run.sh):
//   bench_scan generate DIR COUNT   tagged files in mixed formats, 100 per album folder
//   bench_scan scan DIR DB          full scan into an empty database, then a rescan with nothing new
//   bench_scan taglib DIR           a plain TagLib read loop over the same files on one thread
//   bench_scan journal DIR DB FOLDER [ROUNDS]
//                                   full scans into an empty database, in turn without and with the
//                                   journal of reads under way in FOLDER (ROUNDS of each, default 7)
//   bench_scan cases DIR DB [GROUP...]
//                                   inputs that once made a scan read far more than it needs, each
//                                   group scanned into an empty database then rescanned (all groups
//                                   when none is named):
//     link        a file beside a link to it (the rescan must count 0 tracks)
//     junk        three 2 GiB sparse files of zeros named .flac, .ogg and .opus (under 2 s in all)
//     aac         an untagged 5-minute .aac made by ffmpeg (about 6 MB) and one of two frames then
//                 2 GiB of zeros: the tag read, the cover lookup and the scan each under 20 ms and
//                 100 ms; then 40 untagged files (hard links to the first) rescanned
//     mesh        9 and 12 sibling folders, each holding a file and a link to every other (under 0.5 s)
//     links       20,000 files under a folder that also holds two links to their tree and a link to
//                 one file: the no-change rescan under a tenth of the full scan
//     adts        a tagged .aac of 9.6 million minimal ADTS frames (64 MB): scan and rescan under
//                 0.5 s; then a tagged 60-minute .aac of ffmpeg's (58 MB) read
//     mp3         a tagged 60-minute .mp3 of ffmpeg's with 600 bytes zeroed in the middle, a 20 KB
//                 APEv2 tag and an ID3v1 tag, with and without a frame count: read under 20 ms, its
//                 length within 1 % of 3,600 s; the same with 20 KB of zeros in place of the APEv2
//                 tag (without a frame count, its frames are counted); each also undamaged; then a
//                 60-minute VBR .mp3 without a frame count and two 60-minute ones at two sample rates:
//                 read under 20 ms, the length within 1 % of the length ffmpeg decodes
//     cbr         64 constant-bit-rate .mp3 files of 3 to 6 minutes (16 encodings at several bit rates
//                 and sample rates, four files of each), with their Info frame and without: the scan of those without
//                 reads at most a tenth of their bytes and takes at most 1.5 times the scan of those with it (warm and
//                 with their pages dropped), every length within 1 s of the length ffmpeg decodes
//     units       a 1-second WAV's fmt and data chunks followed by 131,072, then 1,048,576, empty
//                 JUNK chunks, and an untagged M4A with as many empty free atoms after its ftyp: the
//                 tag read and the cover lookup timed, the scan and the rescan each under 0.5 s
//     sizes       units of any size handed to TagLib: the crafted M4A (a box past its user data box,
//                 then 100,000 nested boxes) as .m4a and .3gp, a WAV with a 1 GiB format chunk (and
//                 four in one folder), one with 1,000 fact chunks of 16 MiB, an M4A with a 1 GiB
//                 handler box, one with 60 tracks of 64 MiB ones, one with a 1 GiB cover beside a
//                 folder image (all sparse): each read, scanned and rescanned under 0.5 s, the peak
//                 resident memory under 250 MB
//     flac-blocks   FLAC files of 1,000,000 empty PADDING blocks (no Vorbis comment), 1,000,000 empty
//                   SEEKTABLE blocks, 500,000 APPLICATION blocks, and 64 pictures of 16 MiB (sparse)
//     ogg-pages     .ogg and .opus of 2,000,000 empty pages between headers and audio, 70 KB of junk at
//                   the end and a damaged identification header
//     stacked-tags  .flac, .ogg and .opus behind 16 stacked sparse ID3v2 tags of 256 MiB
//     tag-padding   an ID3v2 tag of 256 MiB of padding (sparse) in .mp3, .aac and .wav
//                   (each of these four: tag read and cover lookup timed, scan and rescan each under
//                   0.5 s, the run's peak memory under 250 MB)
//     compressed    .mp3 files whose ID3v2 tag holds a compressed TXXX frame of empty stored blocks
//                   (128 MiB, 16 MiB), 31 such frames of 8 MiB, or 1,000 small frames every other one
//                   compressed: the time of reading the file's bytes beside the tag read, the cover
//                   lookup and the scan, warm (the scan within a small multiple of the bytes' read)
#include <fcntl.h>
#include <taglib/fileref.h>
#include <taglib/mpegheader.h>
#include <taglib/tbytevectorstream.h>
#include <unistd.h>
#include <taglib/mp4file.h>
#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "libs/library/cover.h"
#include "libs/library/scan.h"
#include "libs/track/read_journal.h"
#include "libs/track/stream_bounds.h"
#include "libs/track/tags.h"
#include "libs/utils/extensions.h"
#include "libs/utils/walk.h"
#include "tags/audio_fixtures.h"
#include "tags/mp4_edit.h"
#include "tags/sparse_layout.h"

namespace fs = std::filesystem;
using namespace orvale;

namespace {

// The middle of `v`'s values (0 for none).
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int generate(const fs::path& dir, int count) {
  static const char* formats[] = {"mp3", "flac", "ogg", "m4a", "opus", "aac", "wav", "3gp"};
  for (int i = 0; i < count; ++i) {
    fs::path folder = dir / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i / 100));
    fs::create_directories(folder);
    const std::string ext = formats[i % 8];
    auto props = orvale::testing::items(
        {{"ARTIST", {"Artist"}}, {"ALBUM", {"Album"}}, {"GENRE", {"Rock"}}, {"DATE", {"2001-02-03"}}});
    props.insert("TITLE", TagLib::StringList("Track " + std::to_string(i)));
    props.insert("TRACKNUMBER", TagLib::StringList(std::to_string(i % 100 + 1)));
    orvale::testing::make_tagged(folder / ("track " + std::to_string(i) + "." + ext), props, {}, 1.0);
  }
  std::printf("generated %d files in %s\n", count, dir.c_str());
  return 0;
}

int scan(const std::string& dir, const fs::path& db_file) {
  fs::remove(db_file);
  auto db = database::DB::open(db_file);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  const std::vector<std::string> folders = {dir};
  auto start = std::chrono::steady_clock::now();
  auto full = library::run_library_scan(**db, nullptr, folders, false);
  double full_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto again = library::run_library_scan(**db, nullptr, folders, false);
  double again_s = seconds_since(start);
  if (!full || !again) return std::fprintf(stderr, "scan failed\n"), 1;
  std::printf("full scan: %.3f s (%llu tracks, %llu failures)\n", full_s, (unsigned long long)full->track_count,
              (unsigned long long)full->track_failures);
  std::printf("no-change rescan: %.3f s (%llu tracks)\n", again_s, (unsigned long long)again->track_count);
  return 0;
}

// What the journal of reads under way costs a full scan: the same scan without and with it, in turn,
// so that the machine's load falls on both alike.
int journal(const std::string& dir, const fs::path& db_file, const fs::path& folder, int rounds) {
  fs::create_directories(folder);
  const std::vector<std::string> folders = {dir};
  std::vector<double> plain, journaled;
  std::uint64_t files = 0;
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool with = round % 2 == 1;
    fs::remove(db_file);
    auto db = database::DB::open(db_file);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
    const auto start = std::chrono::steady_clock::now();
    auto result = library::run_library_scan(**db, nullptr, folders, false, {}, TagReads{with ? folder : fs::path()});
    const double took = seconds_since(start);
    if (!result) return std::fprintf(stderr, "scan failed: %s\n", result.error().display().c_str()), 1;
    files = result->track_count + result->track_failures;
    (with ? journaled : plain).push_back(took);
  }
  auto range = [](const std::vector<double>& v) { return std::minmax_element(v.begin(), v.end()); };
  const auto [plain_min, plain_max] = range(plain);
  const auto [with_min, with_max] = range(journaled);
  std::printf("files read per scan: %llu\n", (unsigned long long)files);
  std::printf("full scan without journal: %.3f-%.3f s, median %.3f s\n", *plain_min, *plain_max, median(plain));
  std::printf("full scan with journal:    %.3f-%.3f s, median %.3f s\n", *with_min, *with_max, median(journaled));
  std::printf("difference of the medians: %+.1f ms (%+.1f us per file)\n", (median(journaled) - median(plain)) * 1e3,
              (median(journaled) - median(plain)) * 1e6 / double(files));
  // The journal's own cost per read, without the noise of the reads: a reader that does nothing, on one
  // thread, over the same files, bare and through the journal.
  const auto paths = utils::scan_dir(dir, utils::SUPPORTED_EXTENSIONS);
  TrackReader nothing = [](const std::string&) -> Result<Track> { return AppError::tag_read("not read"); };
  double bare = 1e9, through = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& path : paths) (void)nothing(path);
    bare = std::min(bare, seconds_since(start));
    start = std::chrono::steady_clock::now();
    ReadJournal journal(TagReads{folder, nothing}, 1);
    for (const auto& path : paths) (void)journal.read(0, path);
    through = std::min(through, seconds_since(start));
  }
  std::printf("journal per read, one thread: %.2f us (%zu reads: %.1f ms bare, %.1f ms through the journal)\n",
              (through - bare) * 1e6 / double(paths.size()), paths.size(), bare * 1e3, through * 1e3);
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++left;
  std::printf("entries left in the journal folder: %zu\n", left);
  return 0;
}

int taglib_loop(const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  auto files = utils::scan_dir(dir, utils::SUPPORTED_EXTENSIONS);
  std::size_t read = 0;
  for (const auto& path : files) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!ref.isNull() && ref.tag()) {
      (void)ref.tag()->properties();
      ++read;
    }
  }
  std::printf("taglib one-thread loop: %.3f s (%zu of %zu files read; FileRef has no ADTS type)\n",
              seconds_since(start), read, files.size());
  return 0;
}

// One scan of `folders` into `db`, timed, with its counts.
bool timed_scan(database::DB& db, const char* label, const std::vector<std::string>& folders, double& total) {
  const auto start = std::chrono::steady_clock::now();
  auto result = library::run_library_scan(db, nullptr, folders, false);
  const double took = seconds_since(start);
  total += took;
  if (!result) return std::fprintf(stderr, "%s failed: %s\n", label, result.error().display().c_str()), false;
  std::printf("%s: %.3f s (%llu tracks, %llu failures)\n", label, took, (unsigned long long)result->track_count,
              (unsigned long long)result->track_failures);
  return true;
}

// A fresh database at `db_file`.
std::unique_ptr<database::DB> fresh_db(const fs::path& db_file) {
  fs::remove(db_file);
  fs::remove(db_file.string() + "-wal");
  fs::remove(db_file.string() + "-shm");
  auto db = database::DB::open(db_file);
  if (!db) std::fprintf(stderr, "%s\n", db.error().display().c_str());
  return db ? std::move(*db) : nullptr;
}

// `folders` scanned into an empty database, then rescanned with nothing new; the times in `full` and `again`.
bool scan_and_rescan(const fs::path& db_file, const std::vector<std::string>& folders, double& full, double& again) {
  auto db = fresh_db(db_file);
  full = again = 0;
  return db && timed_scan(*db, "scan", folders, full) && timed_scan(*db, "no-change rescan", folders, again);
}

int link_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  orvale::testing::make_tagged(dir / "a.flac", orvale::testing::items({{"TITLE", {"a"}}}), {}, 1.0);
  fs::create_symlink(dir / "a.flac", dir / "link.flac");
  double full = 0, again = 0;
  if (!scan_and_rescan(db_file, {dir.string()}, full, again)) return 1;
  std::printf("in all: %.3f s\n", full + again);
  return 0;
}

int junk_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  for (const char* name : {"zeros.flac", "zeros.ogg", "zeros.opus"})
    orvale::testing::write_sparse_file(dir / name, "", std::uint64_t(2) << 30);
  double full = 0, again = 0;
  if (!scan_and_rescan(db_file, {dir.string()}, full, again)) return 1;
  std::printf("in all: %.3f s\n", full + again);
  return 0;
}

// The tag read and the cover lookup of one file, each timed (the cover lookup's embedded part, which
// reads the file; its answer is not remembered here).
void time_readers(const fs::path& file) {
  auto start = std::chrono::steady_clock::now();
  auto track = get_track_from_file(file.string());
  const double read_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto cover = library::compute_embedded_cover(file.string());
  const double cover_s = seconds_since(start);
  std::printf("tag read: %.2f ms (%s); cover lookup: %.2f ms (%s)\n", read_s * 1e3,
              track ? "a track" : track.error().display().c_str(), cover_s * 1e3, cover ? "a cover" : "none");
}

int aac_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir / "one");
  const fs::path untagged = dir / "one" / "pink.aac";
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i anoisesrc=color=pink:duration=300:sample_rate=44100 "
      "-ac 2 -c:a aac -b:a 160k -f adts '" +
      untagged.string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str()), 1;
  const std::string bytes = orvale::testing::read_file(untagged);
  std::printf("-- untagged, %.1f MB\n", double(bytes.size()) / 1e6);
  double full = 0, again = 0;
  time_readers(untagged);
  if (!scan_and_rescan(db_file, {(dir / "one").string()}, full, again)) return 1;

  // Two ADTS frames (the length is 13 bits from the 31st of the header), then zeros.
  const auto frame_length = [&](std::size_t at) {
    const auto b = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(bytes[at + i])); };
    return ((b(3) & 3) << 11) | (b(4) << 3) | (b(5) >> 5);
  };
  const std::size_t two_frames = frame_length(0) + frame_length(frame_length(0));
  fs::create_directories(dir / "zeros");
  const fs::path zeros = dir / "zeros" / "two frames.aac";
  orvale::testing::write_sparse_file(zeros, bytes.substr(0, two_frames), std::uint64_t(2) << 30);
  std::printf("-- two frames (%zu bytes), then zeros to 2 GiB\n", two_frames);
  time_readers(zeros);
  if (!scan_and_rescan(db_file, {(dir / "zeros").string()}, full, again)) return 1;

  fs::create_directories(dir / "forty");
  for (int i = 0; i < 40; ++i) fs::create_hard_link(untagged, dir / "forty" / ("pink " + std::to_string(i) + ".aac"));
  std::printf("-- 40 untagged files (hard links to the first)\n");
  if (!scan_and_rescan(db_file, {(dir / "forty").string()}, full, again)) return 1;
  return 0;
}

int mesh_case(const fs::path& dir, const fs::path& db_file) {
  const fs::path tagged = dir / "a.flac";
  fs::create_directories(dir);
  orvale::testing::make_tagged(tagged, orvale::testing::items({{"TITLE", {"a"}}}), {}, 1.0);
  for (int n : {9, 12}) {
    const fs::path mesh = dir / ("mesh" + std::to_string(n));
    for (int i = 0; i < n; ++i) {
      const fs::path sibling = mesh / ("s" + std::to_string(i));
      fs::create_directories(sibling);
      fs::copy_file(tagged, sibling / "a.flac");
      for (int j = 0; j < n; ++j)
        if (j != i) fs::create_directory_symlink("../s" + std::to_string(j), sibling / ("to" + std::to_string(j)));
    }
    std::printf("-- %d sibling folders\n", n);
    const auto start = std::chrono::steady_clock::now();
    const auto paths = utils::scan_dir(mesh.string(), utils::SUPPORTED_EXTENSIONS);
    std::printf("walk: %.2f ms (%zu paths)\n", seconds_since(start) * 1e3, paths.size());
    double full = 0, again = 0;
    if (!scan_and_rescan(db_file, {mesh.string()}, full, again)) return 1;
  }
  return 0;
}

int links_case(const fs::path& dir, const fs::path& db_file) {
  // One tagged file per format, copied round the formats: the scan reads 20,000 distinct files.
  static const char* formats[] = {"mp3", "flac", "ogg", "m4a", "opus", "aac", "wav", "3gp"};
  const fs::path models = dir / "models";
  fs::create_directories(models);
  for (const char* ext : formats)
    orvale::testing::make_tagged(models / (std::string("model.") + ext),
                                 orvale::testing::items({{"ARTIST", {"Artist"}}, {"ALBUM", {"Album"}}}), {}, 1.0);
  const fs::path root = dir / "library";
  const fs::path tree = root / "tree";
  for (int i = 0; i < 20000; ++i) {
    const fs::path folder = tree / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    const std::string ext = formats[i % 8];
    fs::copy_file(models / ("model." + ext), folder / ("track " + std::to_string(i) + "." + ext));
  }
  fs::create_directory_symlink(tree, root / "first link");
  fs::create_directory_symlink(tree, root / "second link");
  fs::create_symlink(tree / "Artist 0" / "Album 0" / "track 1.flac", tree / "Artist 0" / "Album 0" / "file link.flac");
  double full = 0, again = 0;
  if (!scan_and_rescan(db_file, {root.string()}, full, again)) return 1;
  std::printf("rescan / full scan: %.3f\n", again / full);
  // Every file new to a library that is not empty is also looked up by its identity.
  auto db = fresh_db(db_file);
  double ignored = 0, into_library = 0;
  if (!db || !timed_scan(*db, "scan of the 8 model files", {models.string()}, ignored) ||
      !timed_scan(*db, "full scan into that library", {root.string()}, into_library))
    return 1;
  return 0;
}

// An ID3v2 tag of one title, as bytes.
std::string rendered_tag(const char* title) {
  TagLib::ID3v2::Tag tag;
  tag.setTitle(title);
  const TagLib::ByteVector bytes = tag.render();
  return std::string(bytes.data(), bytes.size());
}

// Pink noise from ffmpeg at 128 kb/s, stereo, 44.1 kHz, untagged; `format` "mp3" or "adts".
std::string ffmpeg_noise(const fs::path& file, const char* format, int seconds) {
  const std::string codec = std::string(format) == "mp3" ? "libmp3lame -id3v2_version 0 -write_id3v1 0" : "aac";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i anoisesrc=color=pink:duration=" +
                          std::to_string(seconds) + ":sample_rate=44100 -ac 2 -c:a " + codec + " -b:a 128k -f " +
                          format + " '" + file.string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str()), "";
  return orvale::testing::read_file(file);
}

int adts_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir / "minimal");
  // 7-byte frames without a payload: AAC LC, 48 kHz, one channel.
  const std::string frame("\xFF\xF1\x4C\x40\x00\xFF\xFC", 7);
  std::string bytes = rendered_tag("Minimal frames");
  bytes.reserve(bytes.size() + 9'600'000 * frame.size());
  for (int i = 0; i < 9'600'000; ++i) bytes += frame;
  const fs::path minimal = dir / "minimal" / "minimal frames.aac";
  orvale::testing::write_file(minimal, bytes);
  std::printf("-- a tag, then 9.6 million minimal frames (%.1f MB)\n", double(bytes.size()) / 1e6);
  time_readers(minimal);
  double full = 0, again = 0;
  if (!scan_and_rescan(db_file, {(dir / "minimal").string()}, full, again)) return 1;
  std::printf("scan and rescan: %.3f s\n", full + again);

  fs::create_directories(dir / "real");
  const std::string minute = ffmpeg_noise(dir / "minute.aac", "adts", 60);
  if (minute.empty()) return 1;
  std::string hour = rendered_tag("An hour");
  for (int i = 0; i < 60; ++i) hour += minute;  // ADTS frames stand alone: sixty minutes in a row are one stream
  const fs::path real = dir / "real" / "an hour.aac";
  orvale::testing::write_file(real, hour);
  std::printf("-- a tag, then 60 minutes of ffmpeg's frames (%.1f MB)\n", double(hour.size()) / 1e6);
  time_readers(real);
  return 0;
}

// The tag read of `file`, timed, with the length it gives against `expected` seconds.
void time_length(const fs::path& file, double expected = 3600) {
  const auto start = std::chrono::steady_clock::now();
  auto track = get_track_from_file(file.string());
  const double took = seconds_since(start);
  if (!track) {
    std::printf("tag read: %.2f ms (%s)\n", took * 1e3, track.error().display().c_str());
    return;
  }
  std::printf("tag read: %.2f ms, %u s (%.2f %% from %.2f s)\n", took * 1e3, track->duration,
              (double(track->duration) - expected) * 100 / expected, expected);
}

// The length ffmpeg decodes: the durations of the frames it decodes, added up; 0 when it fails.
double decoded_seconds(const fs::path& file) {
  const std::string cmd =
      "ffprobe -v error -select_streams a:0 -show_entries frame=pkt_duration_time -of csv=p=0 '" + file.string() + "'";
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return 0;
  double total = 0;
  char line[64];
  while (std::fgets(line, sizeof line, out)) total += std::strtod(line, nullptr);
  return pclose(out) == 0 ? total : 0;
}

// An untagged .mp3 made by ffmpeg from the lavfi `input` with the encoder's `options`.
std::string ffmpeg_mp3(const fs::path& file, const std::string& input, const std::string& options) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + input + " -c:a libmp3lame " + options +
                          " -id3v2_version 0 -write_id3v1 0 -f mp3 '" + file.string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str()), "";
  return orvale::testing::read_file(file);
}

void put_u32_le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// An APEv2 tag with its header and footer around one binary item of 20 KB (a cover kept in APE).
std::string ape_tag() {
  std::string item;
  put_u32_le(item, 20'000);
  put_u32_le(item, 2u << 1);
  item += std::string("Cover Art (Front)") + '\0' + std::string(20'000, '\xFF');
  const auto edge = [&](bool header) {
    std::string out = "APETAGEX";
    put_u32_le(out, 2000);
    put_u32_le(out, std::uint32_t(item.size() + 32));
    put_u32_le(out, 1);
    put_u32_le(out, 0x80000000u | (header ? 0x20000000u : 0));
    return out + std::string(8, '\0');
  };
  return edge(true) + item + edge(false);
}

int mp3_case(const fs::path& dir, const fs::path&) {
  fs::create_directories(dir);
  std::string with_count = ffmpeg_noise(dir / "hour.mp3", "mp3", 3600);
  if (with_count.empty()) return 1;
  // The first frame is ffmpeg's Info frame, which holds the frame count: the stream without it has none.
  const auto b = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(with_count[i])); };
  const int bitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  const std::size_t info_frame = 144'000 * bitrates[b(2) >> 4] / 44'100 + ((b(2) >> 1) & 1);
  if (b(info_frame) != 0xFF || (b(info_frame + 1) & 0xE0) != 0xE0)
    return std::fprintf(stderr, "no frame after the first, at %zu\n", info_frame), 1;
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  for (const bool count : {true, false})
    for (const bool damaged : {true, false}) {
      std::string audio = count ? with_count : with_count.substr(info_frame);
      if (damaged) std::fill_n(audio.begin() + long(audio.size() / 2), 600, '\0');
      for (const bool ape : {true, false}) {
        const fs::path file = dir / "hour tagged.mp3";
        orvale::testing::write_file(
            file, rendered_tag("An hour") + audio + (ape ? ape_tag() : std::string(20'000, '\0')) + id3v1);
        std::printf("-- 60 minutes (%.1f MB), %s a frame count, %s, %s, an ID3v1 tag\n",
                    double(fs::file_size(file)) / 1e6, count ? "with" : "without",
                    damaged ? "600 bytes zeroed in the middle" : "undamaged",
                    ape ? "a 20 KB APEv2 tag" : "20 KB of zeros");
        for (int run = 0; run < 3; ++run) time_length(file);
      }
    }

  // Lengths only counting each frame measures, against the length ffmpeg decodes.
  const std::string vbr = ffmpeg_mp3(dir / "vbr.mp3",
                                     "-f lavfi -i anullsrc=r=44100:cl=stereo:d=1 -f lavfi -i "
                                     "anoisesrc=color=pink:duration=3599:sample_rate=44100 -filter_complex "
                                     "[0:a][1:a]concat=n=2:v=0:a=1",
                                     "-q:a 4 -write_xing 0");
  const std::string half_44 = ffmpeg_mp3(
      dir / "half 44.mp3", "-f lavfi -i anoisesrc=color=pink:duration=1800:sample_rate=44100 -ac 2", "-b:a 128k");
  const std::string half_22 =
      ffmpeg_mp3(dir / "half 22.mp3", "-f lavfi -i anoisesrc=color=pink:duration=1800:sample_rate=22050 -ac 2",
                 "-b:a 64k -write_xing 0");
  if (vbr.empty() || half_44.empty() || half_22.empty()) return 1;
  const std::size_t half_info = 144'000 * bitrates[static_cast<unsigned char>(half_44[2]) >> 4] / 44'100 +
                                ((static_cast<unsigned char>(half_44[2]) >> 1) & 1);
  const std::pair<const char*, std::string> counted[] = {
      {"VBR (-q:a 4) without a frame count, 1 s of silence then noise", vbr},
      {"30 minutes at 44.1 kHz with its Info frame, then 30 at 22.05 kHz", half_44 + half_22},
      {"30 minutes at 44.1 kHz, then 30 at 22.05 kHz, no frame count", half_44.substr(half_info) + half_22},
  };
  for (const auto& [name, audio] : counted) {
    const fs::path file = dir / "hour tagged.mp3";
    orvale::testing::write_file(file, rendered_tag("An hour") + audio + id3v1);
    const double decoded = decoded_seconds(file);
    std::printf("-- 60 minutes (%.1f MB), %s, an ID3v1 tag: ffmpeg decodes %.2f s\n", double(fs::file_size(file)) / 1e6,
                name, decoded);
    if (decoded <= 0) return 1;
    for (int run = 0; run < 3; ++run) time_length(file, decoded);
  }
  return 0;
}

// Drops the files' pages from the page cache, so that the next read of them comes from the disk.
void evict(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Constant-bit-rate MP3s of ffmpeg's (pink noise) at several bit rates and sample rates, 3 to 6 minutes
// each, four files of each encoding, tagged, followed by an ID3v1 tag: with their Info frame (a frame count) in `info`,
// and the same files without it in `plain`. Each folder scanned in turn, warm then with its pages dropped, timed and
// with the bytes the scan's reads returned; then each plain file's length against the length ffmpeg
// decodes.
int cbr_case(const fs::path& dir, const fs::path& db_file) {
  struct Encoding {
    int kbps;
    int rate;
    int channels;
    int seconds;
  };
  const Encoding encodings[] = {
      {128, 44100, 2, 180}, {192, 44100, 2, 240}, {256, 44100, 2, 210}, {320, 44100, 2, 300},
      {112, 44100, 2, 270}, {64, 44100, 1, 190},  {128, 48000, 2, 200}, {192, 48000, 2, 260},
      {320, 48000, 2, 360}, {96, 48000, 1, 230},  {160, 32000, 2, 220}, {224, 32000, 2, 250},
      {64, 22050, 2, 280},  {128, 22050, 2, 330}, {160, 24000, 2, 300}, {48, 24000, 1, 240},
  };
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  std::vector<fs::path> info_files, plain_files;
  std::uint64_t folder_bytes = 0;
  fs::create_directories(dir / "info");
  fs::create_directories(dir / "plain");
  for (const auto& e : encodings) {
    const std::string name = std::to_string(e.kbps) + " kbps " + std::to_string(e.rate) + " Hz";
    const std::string audio =
        ffmpeg_mp3(dir / "encoded.mp3",
                   "-f lavfi -i anoisesrc=color=pink:duration=" + std::to_string(e.seconds) +
                       ":sample_rate=" + std::to_string(e.rate) + " -ac " + std::to_string(e.channels),
                   "-b:a " + std::to_string(e.kbps) + "k");
    if (audio.empty()) return 1;
    TagLib::ByteVectorStream stream(TagLib::ByteVector(audio.data(), unsigned(audio.size())));
    bounds::RawFile raw(&stream);
    const TagLib::MPEG::Header first(&raw, 0, false);
    const auto info_end = std::size_t(first.frameLength());
    if (!first.isValid() || audio.find("Info") >= info_end)
      return std::fprintf(stderr, "no Info frame first in %s\n", name.c_str()), 1;
    // Four files of each, told apart by their titles.
    for (int copy = 1; copy <= 4; ++copy) {
      const std::string title = name + " (" + std::to_string(copy) + ")";
      info_files.push_back(dir / "info" / (title + ".mp3"));
      plain_files.push_back(dir / "plain" / (title + ".mp3"));
      orvale::testing::write_file(info_files.back(), rendered_tag(title.c_str()) + audio + id3v1);
      orvale::testing::write_file(plain_files.back(), rendered_tag(title.c_str()) + audio.substr(info_end) + id3v1);
      folder_bytes += fs::file_size(plain_files.back());
    }
  }
  fs::remove(dir / "encoded.mp3");
  ::sync();
  std::printf("-- %zu files, %.1f MB without the Info frame\n", plain_files.size(), double(folder_bytes) / 1e6);

  // Both folders scanned in turn, so that the machine's load falls on both alike.
  struct Runs {
    std::vector<double> seconds;
    std::uint64_t bytes = 0;
  };
  for (const bool cold : {false, true}) {
    std::map<std::string, Runs> runs;
    for (int round = 0; round < 5; ++round)
      for (const char* folder : {"info", "plain"}) {
        auto db = fresh_db(db_file);
        if (!db) return 1;
        const std::vector<std::string> folders = {(dir / folder).string()};
        if (cold) evict(std::string(folder) == "info" ? info_files : plain_files);
        const std::uint64_t before = orvale::testing::bytes_read_by_this_process();
        const auto start = std::chrono::steady_clock::now();
        auto result = library::run_library_scan(*db, nullptr, folders, false);
        const double took = seconds_since(start);
        const std::uint64_t read = orvale::testing::bytes_read_by_this_process() - before;
        if (!result || result->track_count != plain_files.size())
          return std::fprintf(stderr, "the scan of %s failed\n", folder), 1;
        runs[folder].seconds.push_back(took);
        runs[folder].bytes = read;
      }
    for (const char* folder : {"info", "plain"}) {
      const Runs& r = runs[folder];
      const auto [low, high] = std::minmax_element(r.seconds.begin(), r.seconds.end());
      std::printf("%s, %s: full scan %.1f-%.1f ms, median %.1f ms; read %.2f MB (%.2f %% of %.1f MB)\n",
                  cold ? "cold" : "warm", folder, *low * 1e3, *high * 1e3, median(r.seconds) * 1e3,
                  double(r.bytes) / 1e6, double(r.bytes) * 100 / double(folder_bytes), double(folder_bytes) / 1e6);
    }
    std::printf("%s: plain / info, medians: %.2f\n", cold ? "cold" : "warm",
                median(runs["plain"].seconds) / median(runs["info"].seconds));
  }

  // The tag reads alone, on this thread, warm: every file of a folder read in a row, the folders in turn.
  std::map<std::string, std::vector<double>> reads;
  for (int round = 0; round < 21; ++round)
    for (const auto* files : {&info_files, &plain_files}) {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& file : *files)
        if (!get_track_from_file(file.string())) return std::fprintf(stderr, "%s: no track\n", file.c_str()), 1;
      reads[files == &info_files ? "info" : "plain"].push_back(seconds_since(start) * 1e6 / double(files->size()));
    }
  std::printf("tag read per file, one thread, warm (median of 21): info %.1f us, plain %.1f us (%.2f)\n",
              median(reads["info"]), median(reads["plain"]), median(reads["plain"]) / median(reads["info"]));

  // Each plain file read alone (on this thread: its own bytes), and its length against ffmpeg's (one
  // file of each encoding: the copies differ only in their titles).
  double widest = 0;
  int within = 0;
  double most_read = 0;
  for (std::size_t i = 0; i < plain_files.size(); i += 4) {
    const fs::path& file = plain_files[i];
    const std::uint64_t before = orvale::testing::bytes_read_by_this_thread();
    auto track = get_track_from_file(file.string());
    const std::uint64_t read = orvale::testing::bytes_read_by_this_thread() - before;
    const double decoded = decoded_seconds(file);
    if (!track || decoded <= 0) return std::fprintf(stderr, "%s: no length\n", file.c_str()), 1;
    const double off = double(track->duration) - decoded;
    const double share = double(read) * 100 / double(fs::file_size(file));
    std::printf("%s: %u s, decoded %.2f s (%+.2f); read %.1f KB (%.2f %%)\n", file.filename().c_str(), track->duration,
                decoded, off, double(read) / 1e3, share);
    widest = std::max(widest, std::fabs(off));
    most_read = std::max(most_read, share);
    within += std::fabs(off) < 1.0 ? 1 : 0;
  }
  std::printf("lengths within 1 s of the decoded: %d of %zu (widest %.2f s); the most read of one file: %.2f %%\n",
              within, plain_files.size() / 4, widest, most_read);
  return 0;
}

// A 1-second WAV's chunks with `count` empty JUNK chunks after them, and an untagged M4A with `count`
// empty free atoms after its ftyp: neither has a primary tag, so every rescan reads them again.
int units_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  const std::string wav = orvale::testing::read_file(orvale::testing::audio_template("wav", 1.0));
  std::string m4a = orvale::testing::read_file(orvale::testing::audio_template("m4a", 1.0));
  // ffmpeg's item list (its encoder's name) goes: the user data box becomes a free one.
  if (const auto udta = m4a.find("udta"); udta != std::string::npos) m4a.replace(udta, 4, "free");
  const auto ftyp_end = std::size_t(static_cast<unsigned char>(m4a[3]));  // ffmpeg's ftyp is under 256 bytes
  for (std::size_t count : {std::size_t(131072), std::size_t(1048576)}) {
    std::string riff = wav;
    for (std::size_t i = 0; i < count; ++i) riff.append("JUNK").append(4, '\0');
    std::string riff_size;
    put_u32_le(riff_size, std::uint32_t(riff.size() - 8));
    riff.replace(4, 4, riff_size);
    std::string free_atoms;
    for (std::size_t i = 0; i < count; ++i)
      free_atoms.append(
          std::string("\0\0\0\x08"
                      "free",
                      8));
    const std::string mp4 = m4a.substr(0, ftyp_end) + free_atoms + m4a.substr(ftyp_end);
    for (const auto& [extension, bytes] : {std::pair{"wav", &std::as_const(riff)}, std::pair{"m4a", &mp4}}) {
      const fs::path folder = dir / (std::string(extension) + std::to_string(count));
      fs::create_directories(folder);
      const fs::path file = folder / (std::string("units.") + extension);
      orvale::testing::write_file(file, *bytes);
      std::printf("-- %s, %zu empty %s (%.1f MB)\n", extension, count,
                  std::string(extension) == "wav" ? "chunks" : "atoms", double(bytes->size()) / 1e6);
      time_readers(file);
      double full = 0, again = 0;
      if (!scan_and_rescan(db_file, {folder.string()}, full, again)) return 1;
    }
  }
  return 0;
}

// The peak resident memory of this process so far, in MB.
double peak_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// ---- sizes: units of any size handed to TagLib, and the crafted M4A that overflowed its stack ----

namespace sizes {

namespace mp4 = orvale::testing::mp4;

// A tagged 1-second M4A of ffmpeg's, its bytes.
std::string tagged_m4a(const fs::path& dir) {
  const fs::path file = dir / "tagged.m4a";
  orvale::testing::make_tagged(file, orvale::testing::items({{"TITLE", {"Sizes"}}, {"ARTIST", {"Bench"}}}), {}, 1.0);
  return orvale::testing::read_file(file);
}

// The box at the end of `path` grown by a hole of `by` zeros at its end, with the boxes holding it.
std::string grown(std::string file, const std::vector<std::string>& path, std::uint64_t by,
                  std::vector<mp4::Hole>& holes) {
  const auto boxes = mp4::find_path(file, path);
  holes.push_back({mp4::end_of(file, boxes.back()), by});
  mp4::grow(file, boxes, by);
  return file;
}

// Writes one shape into its own folder, times the readers on it, then scans and rescans the folder.
bool run_shape(const fs::path& folder, const std::string& label,
               const std::vector<std::pair<std::string, std::string>>& files, const std::vector<mp4::Hole>& holes) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) mp4::write_with_holes(folder / name, bytes, holes);
  std::printf("-- %s (%.1f MB apparent each)\n", label.c_str(),
              double(fs::file_size(folder / files.front().first)) / 1e6);
  time_readers(folder / files.front().first);
  double full = 0, again = 0;
  if (!scan_and_rescan(folder.string() + ".db", {folder.string()}, full, again)) return false;
  std::printf("peak resident memory so far: %.0f MB\n", peak_mb());
  std::fflush(stdout);
  return true;
}

int run(const fs::path& dir, const fs::path&) {
  fs::create_directories(dir);
  const std::string m4a = tagged_m4a(dir);
  const std::size_t moov = mp4::find_path(m4a, {"moov"})[0];
  const bool movie_last = mp4::end_of(m4a, moov) == m4a.size();

  // The movie box's last box a user data box whose box runs 8 bytes past its end and the movie's, then
  // an empty box, a box header of 0xFFFFFF00 bytes, and 100,000 boxes each nested in the one before
  // (800 KB): TagLib went on from the end of the box that ran past, into the nested boxes.
  std::string crafted = m4a;
  mp4::insert(crafted, mp4::end_of(crafted, moov), mp4::box("udta", mp4::be32(16) + "free"), {moov});
  if (!movie_last) return std::fprintf(stderr, "the movie box is not last in ffmpeg's file\n"), 1;
  crafted += mp4::box("free", "") + mp4::be32(0xFFFFFF00) + "trak" + mp4::nested("trak", 100'000);
  if (!run_shape(dir / "crafted", "crafted M4A: a box past its user data box, then 100,000 nested boxes",
                 {{"crafted.m4a", crafted}, {"crafted.3gp", crafted}}, {}))
    return 1;

  // WAV files of ffmpeg's tone without an ID3 chunk: its format chunk made 1 GiB.
  const std::string wav = orvale::testing::read_file(orvale::testing::audio_template("wav", 1.0));
  const std::string fmt = wav.substr(20, 16);
  const std::string data = wav.substr(36);
  std::string riff_size, gib;
  put_u32_le(riff_size, std::uint32_t(4 + 8 + 16 + data.size()));
  put_u32_le(gib, 1U << 30);
  const std::string big_format = "RIFF" + riff_size + "WAVE" + "fmt " + gib + fmt + data;
  const std::vector<mp4::Hole> format_hole = {{12 + 8 + 16, (1U << 30) - 16}};
  if (!run_shape(dir / "format", "WAV with a 1 GiB format chunk", {{"format.wav", big_format}}, format_hole)) return 1;
  if (!run_shape(dir / "formats", "four such WAV files in one folder",
                 {{"a.wav", big_format}, {"b.wav", big_format}, {"c.wav", big_format}, {"d.wav", big_format}},
                 format_hole))
    return 1;

  // 1,000 fact chunks of 16 MiB of zeros after the format chunk.
  {
    std::string sixteen;
    put_u32_le(sixteen, 16U << 20);
    std::string facts;
    std::vector<mp4::Hole> holes;
    const std::size_t base = 12 + 8 + 16;
    for (std::size_t i = 0; i < 1000; ++i) {
      facts += "fact" + sixteen;
      holes.push_back({base + facts.size(), 16U << 20});
    }
    std::string size16;
    put_u32_le(size16, 16);
    const std::string file = "RIFF" + riff_size + "WAVE" + "fmt " + size16 + fmt + facts + data;
    if (!run_shape(dir / "facts", "WAV with 1,000 fact chunks of 16 MiB", {{"facts.wav", file}}, holes)) return 1;
  }

  // An M4A whose sound track's handler box is 1 GiB.
  {
    std::vector<mp4::Hole> holes;
    const std::string file = grown(m4a, {"moov", "trak", "mdia", "hdlr"}, 1U << 30, holes);
    if (!run_shape(dir / "handler", "M4A with a 1 GiB handler box", {{"handler.m4a", file}}, holes)) return 1;
  }

  // 60 tracks that are not sound before the sound track, each a handler box of 64 MiB in its media box.
  {
    std::vector<mp4::Hole> holes;
    const std::string file = mp4::with_text_tracks(m4a, 60, 64U << 20, holes);
    if (!run_shape(dir / "handlers", "M4A with 60 tracks of 64 MiB handler boxes", {{"handlers.m4a", file}}, holes))
      return 1;
  }

  // An M4A whose cover is 1 GiB, beside a folder image.
  {
    const fs::path file = dir / "cover.m4a";
    orvale::testing::write_file(file, m4a);
    {
      TagLib::MP4::File tagged(file.c_str());
      TagLib::MP4::CoverArtList covers;
      covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector("png", 3)));
      tagged.tag()->setItem("covr", covers);
      tagged.save();
    }
    std::vector<mp4::Hole> holes;
    const std::string bytes =
        grown(orvale::testing::read_file(file), {"moov", "udta", "meta", "ilst", "covr", "data"}, 1U << 30, holes);
    fs::create_directories(dir / "cover");
    orvale::testing::write_file(dir / "cover" / "folder.jpg", "img");
    if (!run_shape(dir / "cover", "M4A with a 1 GiB cover", {{"cover.m4a", bytes}}, holes)) return 1;
    const auto start = std::chrono::steady_clock::now();
    const auto cover = library::get_cover((dir / "cover" / "cover.m4a").string());
    std::printf("cover lookup: %.2f ms (%s)\n", seconds_since(start) * 1e3, cover ? cover->c_str() : "none");
  }
  return 0;
}

}  // namespace sizes

// ---- FLAC blocks, Ogg pages, stacked ID3v2 tags and large tag items --------------------------------

using orvale::testing::SparseLayout;

std::string syncsafe_of(std::uint64_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

std::string id3v2_header_of(int version, std::uint64_t body) {
  return std::string("ID3") + char(version) + std::string(2, '\0') + syncsafe_of(body);
}

// A FLAC metadata block's header (`type`, `length`, the last-block flag).
std::string flac_block_header(int type, std::uint32_t length, bool last) {
  std::string header = orvale::testing::mp4::be32(length);
  header[0] = char(type | (last ? 0x80 : 0));
  return header;
}

// A tagged 1-second file of ffmpeg's (`extension`), its bytes.
std::string tagged_one_second(const fs::path& dir, const std::string& extension) {
  const fs::path file = dir / ("tagged." + extension);
  orvale::testing::make_tagged(file, orvale::testing::items({{"TITLE", {"t"}}}), {}, 1.0);
  std::string bytes = orvale::testing::read_file(file);
  fs::remove(file);
  return bytes;
}

// The bytes up to the end of the FLAC stream's STREAMINFO block, its Vorbis comment block (header
// included, not marked last), and its audio.
struct FlacSplit {
  std::string streaminfo, comment, audio;
};

FlacSplit split_flac(const std::string& file) {
  FlacSplit out;
  std::size_t at = 4;
  for (bool last = false; !last;) {
    last = (static_cast<unsigned char>(file[at]) & 0x80) != 0;
    const int type = file[at] & 0x7F;
    const auto length =
        std::uint32_t((static_cast<unsigned char>(file[at + 1]) << 16) |
                      (static_cast<unsigned char>(file[at + 2]) << 8) | static_cast<unsigned char>(file[at + 3]));
    if (type == 0) out.streaminfo = "fLaC" + flac_block_header(0, length, false) + file.substr(at + 4, length);
    if (type == 4) out.comment = flac_block_header(4, length, false) + file.substr(at + 4, length);
    at += 4 + length;
  }
  out.audio = file.substr(at);
  return out;
}

// The file's peak memory so far (the whole process's).
void print_peak_memory() { std::printf("peak memory of the run so far: %.0f MB\n", peak_mb()); }

// One file in a folder of its own: the tag read and the cover lookup timed, then the folder scanned
// and rescanned.
bool measure_file(const fs::path& folder, const fs::path& db_file, const std::string& name, const SparseLayout& layout,
                  const char* label) {
  fs::create_directories(folder);
  const fs::path file = folder / name;
  layout.write(file);
  std::printf("-- %s\n", label);
  time_readers(file);
  double full = 0, again = 0;
  if (!scan_and_rescan(db_file, {folder.string()}, full, again)) return false;
  print_peak_memory();
  return true;
}

// FLAC files of a million metadata blocks (empty padding and no Vorbis comment, empty seek tables, then
// half a million application blocks) and one of 64 pictures of 16 MiB (sparse).
int flac_blocks_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  const FlacSplit flac = split_flac(tagged_one_second(dir, "flac"));
  const auto many = [&](const std::string& unit, std::size_t count, const std::string& last) {
    std::string blocks;
    blocks.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) blocks += unit;
    return SparseLayout().add(flac.streaminfo + blocks + last + flac.audio);
  };
  const std::string comment_last =
      flac_block_header(4, std::uint32_t(flac.comment.size() - 4), true) + flac.comment.substr(4);
  if (!measure_file(dir / "padding", db_file, "padding.flac",
                    many(flac_block_header(1, 0, false), 1'000'000, flac_block_header(1, 0, true)),
                    "flac, STREAMINFO and 1,000,000 empty PADDING blocks, no Vorbis comment (4 MB)"))
    return 1;
  if (!measure_file(dir / "seektable", db_file, "seektable.flac",
                    many(flac_block_header(3, 0, false), 1'000'000, comment_last),
                    "flac, 1,000,000 empty SEEKTABLE blocks (4 MB)"))
    return 1;
  if (!measure_file(dir / "application", db_file, "application.flac",
                    many(flac_block_header(2, 4, false) + "appl", 500'000, comment_last),
                    "flac, 500,000 APPLICATION blocks (4 MB)"))
    return 1;
  SparseLayout pictures;
  pictures.add(flac.streaminfo + flac.comment);
  const std::string mime = "image/png";
  const std::string head = orvale::testing::mp4::be32(3) + orvale::testing::mp4::be32(std::uint32_t(mime.size())) +
                           mime + std::string(20, '\0');
  const std::uint32_t block = 0xFFFFFF;
  for (int i = 0; i < 64; ++i)
    pictures
        .add(flac_block_header(6, block, i == 63) + head +
             orvale::testing::mp4::be32(std::uint32_t(block - head.size() - 4)))
        .zeros(block - head.size() - 4);
  pictures.add(flac.audio);
  if (!measure_file(dir / "pictures", db_file, "pictures.flac", pictures,
                    "flac, 64 front covers of 16 MiB (sparse, 1 GiB)"))
    return 1;
  return 0;
}

// The pages of an Ogg file up to the end of its header packets, and the rest.
std::pair<std::string, std::string> split_ogg(const std::string& file, int header_packets) {
  std::size_t at = 0;
  for (int packets = 0; packets < header_packets;) {
    const auto segments = static_cast<unsigned char>(file[at + 26]);
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      size += static_cast<unsigned char>(file[at + 27 + i]);
      if (static_cast<unsigned char>(file[at + 27 + i]) < 255) ++packets;
    }
    at += size;
  }
  return {file.substr(0, at), file.substr(at)};
}

// .ogg and .opus files of 2,000,000 empty pages between the header packets and the audio, 70 KB of
// junk at the end, and a damaged identification header (so never stored: every rescan reads them).
int ogg_pages_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  std::string empty_pages;
  empty_pages.reserve(27 * 2'000'000);
  for (std::uint32_t i = 0; i < 2'000'000; ++i) {
    empty_pages += std::string("OggS\0\0", 6) + std::string(8, '\0') + std::string("\x34\x12\0\0", 4);
    empty_pages += std::string{char(i & 0xFF), char((i >> 8) & 0xFF), char((i >> 16) & 0xFF), 0};
    empty_pages += std::string(5, '\0');
  }
  for (const auto& [extension, magic, packets] :
       {std::tuple{"ogg", "\x01vorbis", 3}, std::tuple{"opus", "OpusHead", 2}}) {
    auto [headers, audio] = split_ogg(tagged_one_second(dir, extension), packets);
    const std::string id(magic);
    headers[headers.find(id) + id.size() - 1] ^= 0x20;
    const std::string label =
        std::string(extension) +
        ", 2,000,000 empty pages (54 MB), 70 KB of junk at the end, a damaged identification header";
    if (!measure_file(dir / extension, db_file, std::string("pages.") + extension,
                      SparseLayout().add(headers + empty_pages + audio + std::string(70'000, 'x')), label.c_str()))
      return 1;
  }
  return 0;
}

// .flac, .ogg and .opus files behind 16 stacked ID3v2 tags of 256 MiB each (sparse, 4 GiB).
int stacked_tags_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  const std::uint64_t body = (std::uint64_t(1) << 28) - 1;
  for (const char* extension : {"flac", "ogg", "opus"}) {
    SparseLayout layout;
    for (int i = 0; i < 16; ++i) layout.add(id3v2_header_of(3, body)).zeros(body);
    layout.add(tagged_one_second(dir, extension));
    const std::string label = std::string(extension) + " behind 16 stacked ID3v2 tags of 256 MiB (sparse, 4 GiB)";
    if (!measure_file(dir / extension, db_file, std::string("stacked.") + extension, layout, label.c_str())) return 1;
  }
  return 0;
}

// An ID3v2 tag of a title and 256 MiB of padding (sparse) in .mp3, .aac and .wav (its ID3 chunk).
int tag_padding_case(const fs::path& dir, const fs::path& db_file) {
  fs::create_directories(dir);
  const std::uint64_t padding = (std::uint64_t(256) << 20) - 64;
  const std::string title = "TIT2" + syncsafe_of(2) + std::string(2, '\0') + std::string("\0t", 2);
  for (const char* extension : {"mp3", "aac", "wav"}) {
    const std::string stream = orvale::testing::read_file(orvale::testing::audio_template(extension, 1.0));
    const std::uint64_t tag_size = 10 + title.size() + padding;
    SparseLayout layout;
    if (std::string(extension) == "wav") {
      std::string riff = stream;
      std::string size;
      put_u32_le(size, std::uint32_t(riff.size() - 8 + 8 + tag_size));
      riff.replace(4, 4, size);
      std::string chunk = "ID3 ";
      put_u32_le(chunk, std::uint32_t(tag_size));
      layout.add(riff + chunk + id3v2_header_of(4, title.size() + padding) + title).zeros(padding);
    } else {
      layout.add(id3v2_header_of(4, title.size() + padding) + title).zeros(padding).add(stream);
    }
    const std::string label = std::string(extension) + ", an ID3v2 tag of 256 MiB of padding (sparse)";
    if (!measure_file(dir / extension, db_file, std::string("padding.") + extension, layout, label.c_str())) return 1;
  }
  return 0;
}

// ---- Compressed ID3v2 frames --------------------------------------------------------------------

// About `bytes` bytes of a zlib stream of empty stored blocks, which inflate to nothing, never ended.
std::string empty_stored_blocks(std::size_t bytes) {
  std::string out("\x78\x01", 2);
  out.reserve(bytes);
  while (out.size() + 5 <= bytes) out.append("\0\0\0\xFF\xFF", 5);
  return out;
}

// An ID3v2.3 frame of `data`; a compressed one's data is the size it inflates to, then a zlib stream.
std::string v23_frame(const std::string& id, const std::string& data, bool compressed) {
  return id + orvale::testing::mp4::be32(std::uint32_t(data.size())) + '\0' + char(compressed ? 0x80 : 0) + data;
}

// The least time of three reads of `file`'s bytes, in pieces of 1 MiB.
double read_time(const fs::path& file) {
  std::vector<char> buffer(1 << 20);
  double least = 1e9;
  for (int round = 0; round < 3; ++round) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    const auto start = std::chrono::steady_clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {}
    least = std::min(least, seconds_since(start));
    ::close(fd);
  }
  return least;
}

// A 1-second .mp3 behind an ID3v2.3 tag of `frames` in a folder of its own, warm: the time of reading
// its bytes, the tag read and the cover lookup (each three times), then five scans into an empty
// database (the median), with the bytes the last one read.
bool measure_tag(const fs::path& folder, const fs::path& db_file, const std::string& frames, const char* label) {
  fs::create_directories(folder);
  const fs::path file = folder / "compressed.mp3";
  orvale::testing::write_file(file, id3v2_header_of(3, frames.size()) + frames +
                                        orvale::testing::read_file(orvale::testing::audio_template("mp3", 1.0)));
  std::printf("-- %s (%.3f MB)\n", label, double(fs::file_size(file)) / 1e6);
  std::printf("reading its bytes: %.3f ms\n", read_time(file) * 1e3);
  for (int round = 0; round < 3; ++round) time_readers(file);
  std::vector<double> scans;
  std::uint64_t read = 0;
  for (int round = 0; round < 5; ++round) {
    auto db = fresh_db(db_file);
    if (!db) return false;
    const std::uint64_t before = orvale::testing::bytes_read_by_this_process();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> folders = {folder.string()};
    auto result = library::run_library_scan(*db, nullptr, folders, false);
    scans.push_back(seconds_since(start));
    read = orvale::testing::bytes_read_by_this_process() - before;
    if (!result || result->track_count != 1) return std::fprintf(stderr, "the scan failed\n"), false;
  }
  std::printf("scan: median %.2f ms of five (%.2f-%.2f); read %.2f MB\n", median(scans) * 1e3,
              *std::min_element(scans.begin(), scans.end()) * 1e3, *std::max_element(scans.begin(), scans.end()) * 1e3,
              double(read) / 1e6);
  print_peak_memory();
  return true;
}

// A title and one TXXX frame of empty stored blocks never ended, of 128 MiB and of 16 MiB; a title and
// 31 such frames of 8 MiB (each within what the text bound may inflate from, 248 MiB in all); a title
// and 1,000 small TXXX frames (as many as the walk reads), every other one compressed.
int compressed_case(const fs::path& dir, const fs::path& db_file) {
  const std::string title = v23_frame("TIT2", std::string("\0Compressed", 11), false);
  const auto txxx_of_nothing = [](std::size_t bytes) {
    return v23_frame("TXXX", orvale::testing::mp4::be32(1000) + empty_stored_blocks(bytes - 4), true);
  };
  if (!measure_tag(dir / "128", db_file, title + txxx_of_nothing(128 << 20),
                   "a TXXX frame of 128 MiB of empty stored blocks"))
    return 1;
  if (!measure_tag(dir / "16", db_file, title + txxx_of_nothing(16 << 20),
                   "a TXXX frame of 16 MiB of empty stored blocks"))
    return 1;
  {
    std::string frames = title;
    for (int i = 0; i < 31; ++i) frames += txxx_of_nothing(8 << 20);
    if (!measure_tag(dir / "8x31", db_file, frames, "31 TXXX frames of 8 MiB of empty stored blocks")) return 1;
  }
  std::string frames = title;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = '\0' + std::to_string(i);
    if (i % 2 == 0) {
      frames += v23_frame("TXXX", text, false);
      continue;
    }
    uLongf size = compressBound(uLong(text.size()));
    std::string deflated(size, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             uLong(text.size()));
    deflated.resize(size);
    frames += v23_frame("TXXX", orvale::testing::mp4::be32(std::uint32_t(text.size())) + deflated, true);
  }
  return measure_tag(dir / "small", db_file, frames, "1,000 small TXXX frames, every other one compressed") ? 0 : 1;
}

int cases(const fs::path& dir, const fs::path& db_file, std::vector<std::string> groups) {
  std::map<std::string, std::function<int(const fs::path&, const fs::path&)>> all = {
      {"link", link_case}, {"junk", junk_case}, {"aac", aac_case}, {"mesh", mesh_case},   {"links", links_case},
      {"adts", adts_case}, {"mp3", mp3_case},   {"cbr", cbr_case}, {"units", units_case}, {"sizes", sizes::run}};
  const std::map<std::string, std::function<int(const fs::path&, const fs::path&)>> bounded_units = {
      {"flac-blocks", flac_blocks_case},
      {"ogg-pages", ogg_pages_case},
      {"stacked-tags", stacked_tags_case},
      {"tag-padding", tag_padding_case},
      {"compressed", compressed_case}};
  all.insert(bounded_units.begin(), bounded_units.end());
  if (groups.empty()) {
    groups = {"link", "junk", "aac", "mesh", "links", "adts", "mp3", "cbr", "units", "sizes"};
    for (const auto& [name, run] : bounded_units) groups.push_back(name);
  }
  for (const auto& group : groups) {
    const auto it = all.find(group);
    if (it == all.end()) return std::fprintf(stderr, "no group %s\n", group.c_str()), 2;
    fs::remove_all(dir);
    std::printf("== %s\n", group.c_str());
    std::fflush(stdout);
    if (const int failed = it->second(dir / group, db_file)) return failed;
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::stoi(argv[3]));
  if (mode == "scan" && argc == 4) return scan(argv[2], argv[3]);
  if (mode == "taglib" && argc == 3) return taglib_loop(argv[2]);
  if (mode == "journal" && (argc == 5 || argc == 6))
    return journal(argv[2], argv[3], argv[4], argc == 6 ? std::stoi(argv[5]) : 7);
  if (mode == "cases" && argc >= 4) return cases(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  std::fprintf(stderr, "usage: bench_scan generate DIR COUNT | scan DIR DB | taglib DIR | cases DIR DB [GROUP...]\n");
  return 2;
}
