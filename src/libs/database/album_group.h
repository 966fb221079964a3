// The tracks of one album, as the artist and compilation views show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/track/track.h"

namespace orvale {

struct AlbumGroup {
  std::string label;                  // the album name shared by every track, exactly
  std::vector<std::string> genres;    // distinct genres, in order of first appearance
  std::uint32_t duration = 0;         // sum of the tracks' durations, modulo 2^32
  std::optional<std::uint16_t> year;  // the first track's year
  std::vector<Track> tracks;          // in query order
};

// Cuts tracks (in query order) into one group per album (exact byte comparison) and sorts the
// groups by year.
std::vector<AlbumGroup> group_tracks_by_album(std::vector<Track> tracks);
AlbumGroup build_album_group(std::string label, std::vector<Track> tracks);
std::vector<std::string> unique_genres(std::span<const Track> tracks);
// Stable, ascending by year; a group without a year counts as 65535.
void sort_album_groups_by_year(std::vector<AlbumGroup>& groups);

// A compact JSON array of {"label","genres","duration","year","tracks"} objects.
std::string serialize_album_groups(std::span<const AlbumGroup> groups);

}  // namespace orvale
