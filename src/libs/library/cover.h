// Which picture to show for a track: the picture embedded in its primary tag as a data URL, else an
// image file named like a cover in the track's folder or below it, else nothing. Answers are
// remembered per thread for the rest of the run.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "libs/track/read_journal.h"

namespace orvale::library {

// Slots of the journal that cover lookups read embedded pictures through: as many as lookups may run
// at once (more at once are read without a note).
inline constexpr std::size_t COVER_READ_SLOTS = 8;

inline constexpr std::array<std::string_view, 5> COVER_EXTENSIONS = {"png", "jpg", "jpeg", "bmp", "gif"};
inline constexpr std::array<std::string_view, 5> COVER_FILE_STEMS = {"album", "albumart", "folder", "cover", "front"};

// How far the folder search goes: a track at the top of a large library must not walk all of it.
struct CoverSearchLimits {
  std::size_t max_depth = 4;       // folder levels below the track's folder
  std::size_t max_entries = 5000;  // directory entries looked at in all
};

// "data:{format};base64,{bytes}" for the best picture of the file's primary tag (front cover,
// illustration, other, file icon, other file icon; formats png, jpg, tiff, bmp, gif), or none. The
// pictures are read through `journal` when there is one: a file whose read once ended the program has
// none, until it changes.
std::optional<std::string> compute_embedded_cover(const std::string& path, ReadJournal* journal = nullptr);

// The first file, in walk order under the path's parent folder, with a cover extension (exact
// case) whose lower-cased stem is a cover stem; or none.
std::optional<std::string> compute_folder_cover(const std::string& path, const CoverSearchLimits& limits = {});

// The two lookups, remembered in this thread's tables (answers "none" included, never refreshed).
std::optional<std::string> find_embedded_cover(const std::string& path, ReadJournal* journal = nullptr);
std::optional<std::string> find_folder_cover(const std::string& path);

// The command's answer: the embedded cover, else the folder cover, else none.
std::optional<std::string> get_cover(const std::string& path, ReadJournal* journal = nullptr);

// Standard Base64 (RFC 4648) with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace orvale::library
