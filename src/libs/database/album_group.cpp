/*
 * Groups tracks by album name into AlbumGroup records and renders them as one array text through
 * the serialize helpers. Albums keep the order in which their first track appears. Each group is
 * built by build_album_group, then the groups are stable-sorted by year, so groups with the same
 * year keep that first-appearance order.
 */
#include "libs/database/album_group.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orvale {

std::vector<AlbumGroup> group_tracks_by_album(std::vector<Track> tracks) {
  // Insertion-ordered map: the index of each album's list, by name.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<std::string, std::vector<Track>>> lists;
  for (auto& track : tracks) {
    // The album name is copied as a key before the track is moved. A new album's index is
    // lists.size() before it is appended. Example: albums A, B, A give index {A:0, B:1} and lists
    // [A:[t1, t3], B:[t2]].
    auto [it, inserted] = index.try_emplace(track.album, lists.size());
    if (inserted) lists.emplace_back(track.album, std::vector<Track>{});
    lists[it->second].second.push_back(std::move(track));
  }
  std::vector<AlbumGroup> groups;
  groups.reserve(lists.size());
  for (auto& [label, list] : lists) groups.push_back(build_album_group(std::move(label), std::move(list)));
  sort_album_groups_by_year(groups);
  return groups;
}

AlbumGroup build_album_group(std::string label, std::vector<Track> tracks) {
  AlbumGroup group;
  group.label = std::move(label);
  // Genres are taken before the tracks are moved into the group.
  group.genres = unique_genres(tracks);
  for (const auto& t : tracks) group.duration += t.duration;  // unsigned: wraps modulo 2^32
  // The group's year is the first track's year. An empty list leaves the AlbumGroup default.
  if (!tracks.empty()) group.year = tracks.front().year;
  group.tracks = std::move(tracks);
  return group;
}

std::vector<std::string> unique_genres(std::span<const Track> tracks) {
  std::vector<std::string> genres;
  // The views point into the tracks' genre strings, which outlive the set. Each genre is kept
  // once, in first-appearance order.
  std::unordered_set<std::string_view> seen;
  for (const auto& t : tracks)
    for (const auto& g : t.genres)
      if (seen.insert(g).second) genres.push_back(g);
  return genres;
}

void sort_album_groups_by_year(std::vector<AlbumGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const AlbumGroup& a, const AlbumGroup& b) {
    // A missing year sorts as 65535, after every smaller year.
    return a.year.value_or(65535) < b.year.value_or(65535);
  });
}

std::string serialize_album_groups(std::span<const AlbumGroup> groups) {
  std::string out = "[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    // A comma goes before every group but the first.
    if (i) out += ',';
    out += '{';
    serialize_string_field(out, "label", g.label);
    serialize_string_list_field(out, "genres", g.genres);
    serialize_u32_field(out, "duration", g.duration);
    serialize_year_field(out, "year", g.year);
    out += ",\"tracks\":";
    serialize_tracks(out, g.tracks);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace orvale
