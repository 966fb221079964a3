// MP4 files edited box by box for the readers' tests: boxes found along a path, grown (by inserted
// bytes, or by a hole of zeros in a sparse file) with the boxes that hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvale::testing::mp4 {

std::string be32(std::uint32_t n);
std::string be64(std::uint64_t n);
std::string box(const std::string& type, const std::string& payload);

// Boxes of `type` each holding the next, the innermost empty: only their headers; in 64-bit form
// when `wide`.
std::string nested(const std::string& type, int depth, bool wide = false);

std::uint64_t size_at(const std::string& file, std::size_t at);
void set_size(std::string& file, std::size_t at, std::uint64_t size);

// Where the boxes inside the box at `at` start ("meta" has a version and flags first, "stsd" an
// entry count too).
std::size_t inner_start(const std::string& file, std::size_t at);
std::size_t end_of(const std::string& file, std::size_t at);
// Where the last box inside the box at `at` starts.
std::size_t last_inner(const std::string& file, std::size_t at);

// Where each box along `path` starts: the first of its type among the top-level boxes, then among
// the boxes inside the one before.
std::vector<std::size_t> find_path(const std::string& file, const std::vector<std::string>& path);

// Adds `by` to the size of each box at `boxes`.
void grow(std::string& file, const std::vector<std::size_t>& boxes, std::uint64_t by);
// Inserts `bytes` at `at`, inside the boxes at `boxes` (which start before it), which grow by it.
void insert(std::string& file, std::size_t at, const std::string& bytes, const std::vector<std::size_t>& boxes);

// Zeros inserted into a file's bytes, as a hole in a sparse file.
struct Hole {
  std::size_t at = 0;
  std::uint64_t size = 0;
};

// Writes `bytes` with the holes (in order, at offsets into `bytes`) left as zeros never written.
void write_with_holes(const std::filesystem::path& path, const std::string& bytes, const std::vector<Hole>& holes);

// `count` tracks that are not sound (handler "text") put before the first track, each no more than a
// handler box grown by `by` zeros in its media box (what TagLib reads of a track that is not sound);
// the holes are added to `holes`.
std::string with_text_tracks(std::string file, int count, std::uint32_t by, std::vector<Hole>& holes);

}  // namespace orvale::testing::mp4
