/*
 * Checks how tracks become album groups and how the groups become JSON. Tracks are grouped by
 * exact album name in the order the names first appear, and the groups are then sorted stably by
 * year, with a missing year counting as 65535. A group's genres, duration and year come from its
 * tracks, and serialize_album_groups writes compact JSON with the keys in fixed order.
 */
#include "libs/database/album_group.h"

#include <gtest/gtest.h>

#include "database/test_support.h"

namespace orvale {
namespace {

using orvale::testing::make_track;

std::vector<std::string> labels(const std::vector<AlbumGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.label);
  return out;
}

TEST(AlbumGroupTest, GroupsByExactAlbumNameInMeetingOrder) {
  auto groups = group_tracks_by_album(
      {make_track("1", "Blue Hour"), make_track("2", "blue hour"), make_track("3", ""), make_track("4", "Blue Hour")});
  // Names are compared exactly: "blue hour" forms its own group, and so does the empty name.
  EXPECT_EQ(labels(groups), (std::vector<std::string>{"Blue Hour", "blue hour", ""}));
  ASSERT_EQ(groups[0].tracks.size(), 2u);
  // Within a group, tracks stay in input order, so track 4 follows track 1.
  EXPECT_EQ(groups[0].tracks[1].id, "4");
  EXPECT_TRUE(group_tracks_by_album({}).empty());
  EXPECT_EQ(serialize_album_groups({}), "[]");
}

TEST(AlbumGroupTest, SortsStablyByYearWithAbsentAs65535) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::uint16_t>>> albums;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{{"A", 2001}, {"B", std::nullopt}, {"C", 1999}, {"D", 2001}}, {"C", "A", "D", "B"}},
      {{{"P", std::nullopt}, {"Q", 65535}, {"R", std::nullopt}}, {"P", "Q", "R"}},
  };
  for (const auto& c : cases) {
    std::vector<Track> tracks;
    for (const auto& [album, year] : c.albums) tracks.push_back(make_track(album, album, "X", year));
    EXPECT_EQ(labels(group_tracks_by_album(tracks)), c.expected);
  }
}

TEST(AlbumGroupTest, GroupValuesComeFromItsTracks) {
  Track first = make_track("1", "X", "A", std::nullopt, 200);
  first.genres = {"Rock", "Pop"};
  Track second = make_track("2", "X", "A", 1999, 4294967295u);
  second.genres = {"Pop", "Jazz"};
  Track third = make_track("3", "X", "A", 1999, 0);
  third.genres = {"rock"};
  auto groups = group_tracks_by_album({first, second, third});
  ASSERT_EQ(groups.size(), 1u);
  // The genres are the union in first-seen order; the comparison is case-sensitive, so "rock"
  // stays apart from "Rock".
  EXPECT_EQ(groups[0].genres, (std::vector<std::string>{"Rock", "Pop", "Jazz", "rock"}));
  // 200 + 4294967295 + 0 = 2^32 + 199, which wraps to 199.
  EXPECT_EQ(groups[0].duration, 199u);  // wraps modulo 2^32
  EXPECT_FALSE(groups[0].year);         // the first track's, even when the others have one
}

TEST(AlbumGroupTest, JsonFormIsCompactWithKeysInOrder) {
  Track t = make_track("id", "X", "A", std::nullopt, 0);
  auto text = serialize_album_groups(group_tracks_by_album({t}));
  // The keys come in the order label, genres, duration, year, tracks, with no spaces; an absent
  // year is null, and each track is embedded as track_to_json_text gives it.
  EXPECT_EQ(text, "[{\"label\":\"X\",\"genres\":[],\"duration\":0,\"year\":null,\"tracks\":[" + track_to_json_text(t) +
                      "]}]");
  Track y = make_track("y", "Y", "A", 2020, 5);
  // The first 51 characters cover everything up to the tracks, showing that a present year is
  // written as a bare number.
  EXPECT_EQ(serialize_album_groups(group_tracks_by_album({y})).substr(0, 51),
            "[{\"label\":\"Y\",\"genres\":[],\"duration\":5,\"year\":2020,");
}

}  // namespace
}  // namespace orvale
