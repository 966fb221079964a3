// Tag reads that cannot take the program down twice. TagLib is not free of crash faults, and a file
// that crashes a reader would crash every later start, since the start-up scan reads every file not
// yet in the library. So each parallel read keeps a small journal in the storage folder: one slot per
// worker holding the file it is reading, cleared when the read ends, and marked from the crash signal
// when the read takes the process down. The next parallel read, in this process or a later one, takes
// over the journals of processes that have ended: a marked slot's file is logged as failed and
// remembered (with its identity, size and modification time) in the folder's FAILED_READS_FILE, and no
// read opens it again until it changes.
//
// The journal file is mapped shared and never flushed: a note is a store to memory, and what a process
// stored stays in the page cache, to be written to the file, whatever becomes of the process, which is
// all this guards against (a machine that loses power is not reading a bad file at its next start any
// more than before). Cost per file: one stat and two small stores to memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/track/tags.h"
#include "libs/track/track.h"

namespace orvale {

using TrackReader = Result<Track> (*)(const std::string& path);
using PictureReader = std::optional<std::vector<TagPicture>> (*)(const std::string& path);

// How a parallel read of tags reads one file and where it keeps its journal: the program passes the
// storage folder, get_track_from_file and read_primary_tag_pictures; an empty folder journals nothing.
struct TagReads {
  std::filesystem::path journal_folder;
  TrackReader reader = get_track_from_file;
  PictureReader picture_reader = read_primary_tag_pictures;
};

// The names in the journal folder: a journal is "tag-reads-<pid>-<n>.journal" while its read runs (made
// under "." + that name + ".new" until it is locked); the remembered failures are one small file.
inline constexpr std::string_view READ_JOURNAL_PREFIX = "tag-reads-";
inline constexpr std::string_view READ_JOURNAL_SUFFIX = ".journal";
inline constexpr std::string_view FAILED_READS_FILE = "failed-reads";

// A file as a remembered failure names it: which file, and the size and modification time that the read
// that ended the program saw.
struct ReadFileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  bool operator==(const ReadFileState&) const = default;
};

struct FailedRead {
  std::string path;  // as it was read, for the log
  ReadFileState state;
  bool operator==(const FailedRead&) const = default;
};

// The remembered failures of `folder` (none when it has no such file; a damaged file is logged and
// read as none).
std::vector<FailedRead> load_failed_reads(const std::filesystem::path& folder);

// One parallel read's journal. Made before the read starts and destroyed after it ends.
class ReadJournal {
 public:
  // Takes over what ended processes left in reads.journal_folder, then makes this read's journal with
  // one slot for each of `workers` workers. A journal that cannot be made is logged, and the files are
  // read without one.
  ReadJournal(TagReads reads, std::size_t workers);
  // Removes this read's journal and takes the remembered failures that turned out changed off the list
  // as it is now (other journals may have changed it meanwhile).
  ~ReadJournal();
  ReadJournal(const ReadJournal&) = delete;
  ReadJournal& operator=(const ReadJournal&) = delete;

  // Does what the destructor does, for a journal that lives until the process ends without running
  // destructors: its file is removed once no read is under way, at once or when the last read under
  // way ends (a read that the process's end cuts short leaves its note for the next start, marked if
  // the read crashed), and the remembered failures found changed are taken off the list. No read
  // starts afterwards: read fails with TagRead, read_pictures gives none.
  void close();

  // Reads `path` as worker `worker` (one read at a time per worker). A file remembered as failed, and
  // unchanged since, is not opened: it fails with TagRead, logged as a warning as any failed read is.
  // Otherwise the reader runs with the path in the worker's slot.
  Result<Track> read(std::size_t worker, const std::string& path);

  // The pictures of `path`'s primary tag (see read_primary_tag_pictures), read in whichever slot is free,
  // for reads from threads that are not numbered workers; when none is free the read is not noted. A
  // file remembered as failed, and unchanged since, is not opened: logged, it has no pictures.
  std::optional<std::vector<TagPicture>> read_pictures(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
