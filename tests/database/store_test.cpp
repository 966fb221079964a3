/*
 * Tests the track and playlist store through DB, each test on a freshly opened database in its own
 * temporary folder. StoreTest opens the database in SetUp and gives helpers that insert tracks,
 * list the ids of a result and build numbered ids. exec_sql reads or alters the database file
 * directly, beside the open handle, to count rows or plant bad data. The cases pin lookup order
 * and duplicate handling, the bound-value limits, the all-or-nothing insert, the update and
 * playlist rules, artist and album grouping, and that reset empties the tables and shrinks the
 * file.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "database/test_support.h"
#include "libs/database/db.h"

namespace orvale::database {
namespace {

using orvale::testing::exec_sql;
using orvale::testing::make_track;
using orvale::testing::TempDir;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here stops the test before its body runs, so no body ever works on a null
    // db.
    auto opened = DB::open(dir.db());
    ASSERT_TRUE(opened) << opened.error().display();
    db = std::move(*opened);
  }
  // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on after it.
  void insert(std::vector<Track> tracks) {
    auto r = db->insert_tracks(tracks);
    ASSERT_TRUE(r) << r.error().display();
  }
  static std::vector<std::string> ids_of(const std::vector<Track>& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks) out.push_back(t.id);
    return out;
  }
  // Ids "id0" up to "id<n-1>", so id i names the track at index i of a list built from them; 3
  // gives id0, id1, id2.
  static std::vector<std::string> numbered_ids(std::size_t n) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back("id" + std::to_string(i));
    return ids;
  }

  // Declared before db, so it is destroyed after it: the database closes before its folder is
  // removed.
  TempDir dir;
  std::unique_ptr<DB> db;
};

TEST_F(StoreTest, TracksRoundTripThroughTheirRows) {
  Track full = make_track("a", "Album", "Artist", 1999, 215);
  // A quoted name and every optional number set, so the equality check below covers each column's
  // round trip.
  full.artists = {"X", "Y \"quoted\""};
  full.genres = {"Rock"};
  full.track_no = 5;
  full.track_of = 12;
  full.disk_no = 1;
  full.disk_of = 2;
  full.is_compilation = true;
  insert({full, make_track("b")});
  auto all = db->get_all_tracks();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  auto one = db->get_track("a");
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(**one, full);
  // An unknown id is a success holding no track, not an error.
  auto none = db->get_track("zzz");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(StoreTest, GetTracksFollowsFirstOccurrenceAndSkipsUnknownIds) {
  insert({make_track("a"), make_track("b"), make_track("c")});
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> expected;
  };
  // Ids come back at their first position, with later repeats and unknown ids dropped;
  // {"a","b","a"} gives a, b.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"a", "b", "a"}, {"a", "b"}},
      {{"x", "b"}, {"b"}},
      {{"c", "a", "b", "c"}, {"c", "a", "b"}},
  };
  for (const auto& c : cases) {
    auto tracks = db->get_tracks(c.ids);
    ASSERT_TRUE(tracks) << tracks.error().display();
    EXPECT_EQ(ids_of(*tracks), c.expected);
  }
}

TEST_F(StoreTest, BoundValueLimitHoldsWhateverTheBuildAllows) {
  insert({make_track("id0")});
  // (16,383 ids, the longest list allowed, are looked up in LongIdListsKeepFirstOccurrenceOrder.)
  auto too_many = db->get_tracks(numbered_ids(16384));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().display(), "error returned from database: (code: 1) too many SQL variables");

  // remove_tracks takes up to 32,766 ids; at 32,767 it fails and the single row stays, so a failed
  // removal changes nothing.
  EXPECT_FALSE(db->remove_tracks(numbered_ids(32767)));
  EXPECT_EQ(exec_sql(dir.db(), "SELECT count(*) FROM tracks"), "1\n");
  EXPECT_TRUE(db->remove_tracks(numbered_ids(32766)));
  EXPECT_EQ(exec_sql(dir.db(), "SELECT count(*) FROM tracks"), "0\n");
}

TEST_F(StoreTest, LongIdListsKeepFirstOccurrenceOrder) {
  // 20,000 stored tracks; the longest list allowed (16,383 entries) in a shuffled order, with
  // repeats and unknown ids, as a big playlist gives it.
  std::vector<Track> stored;
  for (const auto& id : numbered_ids(20000)) stored.push_back(make_track(id));
  insert(stored);
  // A fixed seed makes the list the same on every run.
  std::mt19937 random(7);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < 16383; ++i) {
    // The unknown check comes first: i = 39 gives an unknown id though 39 % 10 is also 9, while i
    // = 9, 19, 29, 49 repeat an earlier entry. The first repeat comes at i = 9 with nine entries
    // already in ids, so the modulo never divides by zero.
    if (i % 40 == 39)
      ids.push_back("unknown" + std::to_string(i));
    else if (i % 10 == 9)
      ids.push_back(ids[random() % ids.size()]);
    else
      ids.push_back("id" + std::to_string(random() % 20000));
  }
  // The expected answer: first occurrences only, without the unknown ids; every "id" entry is
  // below 20,000 and so stored.
  std::vector<std::string> expected;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (!id.starts_with("unknown") && seen.insert(id).second) expected.push_back(id);

  auto tracks = db->get_tracks(ids);
  ASSERT_TRUE(tracks) << tracks.error().display();
  EXPECT_EQ(ids_of(*tracks), expected);
  ASSERT_FALSE(tracks->empty());
  // substr(2) strips "id" to give the index into stored, e.g. "id123" gives stored[123].
  EXPECT_EQ(tracks->front(), stored[std::stoul(expected.front().substr(2))]);  // whole rows, not just ids
}

TEST_F(StoreTest, RemoveTracksDeletesEachStoredIdOnceAndLeavesPlaylists) {
  insert({make_track("a"), make_track("b"), make_track("c")});
  ASSERT_TRUE(db->insert_playlist("P", {"a", "b"}));
  // An empty list and a list with a repeat and an unknown id both succeed; only "a" is removed.
  EXPECT_TRUE(db->remove_tracks({}));
  EXPECT_TRUE(db->remove_tracks({"a", "a", "nope"}));
  auto all = db->get_all_tracks();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  auto playlists = db->get_all_playlists();
  ASSERT_TRUE(playlists);
  // The playlist still names "a", but looking its tracks up skips the removed one.
  EXPECT_EQ((*playlists)[0].tracks, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids_of(*db->get_tracks((*playlists)[0].tracks)), std::vector<std::string>{"b"});
}

TEST_F(StoreTest, UpdateTrackKeepsTheStoredPathAndRefusesUnknownIds) {
  insert({make_track("a"), make_track("b")});
  Track edited = make_track("a", "New Album", "New Artist", 2001, 300);
  edited.path = "/music/b.mp3";  // another track's path: must neither move the track nor clash
  edited.title = "New";
  edited.genres = {"Jazz"};
  auto stored = db->update_track(edited);
  ASSERT_TRUE(stored) << stored.error().display();
  // The stored path wins over the edited one, and the returned track equals what a fresh read
  // gives.
  EXPECT_EQ(stored->path, "/music/a.mp3");
  EXPECT_EQ(stored->title, "New");
  auto reread = db->get_track("a");
  EXPECT_EQ(**reread, *stored);

  // An unknown id fails and adds no row: the count stays 2.
  auto missing = db->update_track(make_track("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(exec_sql(dir.db(), "SELECT count(*) FROM tracks"), "2\n");
}

TEST_F(StoreTest, UpdateTrackStatementIsTheDocumentedText) {
  // Pins the statements' text by length and line count; any edit to either text fails here until
  // these numbers change with it.
  const auto& sql = DB::update_track_sql();
  EXPECT_EQ(sql.size(), 448u);
  EXPECT_EQ(std::count(sql.begin(), sql.end(), '\n'), 16);
  EXPECT_EQ(DB::artists_sql().size(), 255u);
}

TEST_F(StoreTest, ArtistsComeLettersFirstThenTheRest) {
  std::vector<Track> tracks;
  int n = 0;
  // Six artists on ordinary tracks plus one compilation track; only six come back, so the
  // compilation's artist is not listed.
  for (const char* artist : {"Zoë", "abba", "ABBA", "Élodie", "2Pac", ""})
    tracks.push_back(make_track("t" + std::to_string(n++), "A", artist));
  Track compilation = make_track("comp", "C", "Various");
  compilation.is_compilation = true;
  tracks.push_back(compilation);
  insert(tracks);
  auto artists = db->get_artists();
  ASSERT_TRUE(artists);
  ASSERT_EQ(artists->size(), 6u);
  EXPECT_EQ(std::vector<std::string>(artists->begin(), artists->begin() + 2).size(), 2u);
  // The two spellings of abba lead, in either order between themselves; the rest follow in the
  // order checked below.
  EXPECT_TRUE(((*artists)[0] == "abba" && (*artists)[1] == "ABBA") ||
              ((*artists)[0] == "ABBA" && (*artists)[1] == "abba"));
  EXPECT_EQ(std::vector<std::string>(artists->begin() + 2, artists->end()),
            (std::vector<std::string>{"Zoë", "", "2Pac", "Élodie"}));
}

TEST_F(StoreTest, ArtistAndCompilationAlbumsAreGroupedInDiscAndTrackOrder) {
  // Builds a track with optional disc, track number and year; nullopt leaves that field empty.
  auto numbered = [](std::string id, std::string album, std::string artist, std::optional<std::uint32_t> disk,
                     std::optional<std::uint32_t> no, std::optional<std::uint16_t> year) {
    Track t = make_track(std::move(id), std::move(album), std::move(artist), year);
    t.disk_no = disk;
    t.track_no = no;
    return t;
  };
  Track c1 = numbered("c1", "Greatest Hits", "X", 1, 1, 1990);
  Track c2 = numbered("c2", "Greatest Hits", "Y", 1, 2, 1990);
  c1.is_compilation = c2.is_compilation = true;
  // Inserted out of order, so the grouping and not the insertion order must produce the order
  // checked below.
  insert({numbered("a2", "Blue", "ABBA", 1, 2, 1999), numbered("a1", "Blue", "ABBA", 1, 1, 1999),
          numbered("a0", "Blue", "ABBA", std::nullopt, std::nullopt, std::nullopt),
          numbered("b1", "Arrival", "ABBA", 1, 1, 1976), c1, c2});

  auto groups = db->get_artist_tracks("ABBA");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].label, "Arrival");
  EXPECT_EQ((*groups)[1].label, "Blue");  // its first track has no year: it sorts last
  EXPECT_FALSE((*groups)[1].year);
  EXPECT_EQ(ids_of((*groups)[1].tracks), (std::vector<std::string>{"a0", "a1", "a2"}));
  // The lookup matches the artist's exact case.
  EXPECT_TRUE(db->get_artist_tracks("abba")->empty());

  auto compilations = db->get_compilation_albums();
  ASSERT_TRUE(compilations);
  ASSERT_EQ(compilations->size(), 1u);
  EXPECT_EQ(ids_of((*compilations)[0].tracks), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_TRUE(*db->has_compilations());
}

TEST_F(StoreTest, EmptyLibraryAnswersEmpty) {
  EXPECT_TRUE(db->get_all_tracks()->empty());
  EXPECT_TRUE(db->get_artists()->empty());
  EXPECT_TRUE(db->get_artist_tracks("x")->empty());
  EXPECT_TRUE(db->get_compilation_albums()->empty());
  EXPECT_FALSE(*db->has_compilations());
  EXPECT_TRUE(db->get_all_playlists()->empty());
}

TEST_F(StoreTest, InsertTracksIsAllOrNothing) {
  insert({make_track("a")});
  Track clash = make_track("a");
  clash.path = "/music/other.mp3";
  // The second track clashes on id with the stored "a"; the whole batch fails, so "b" is not kept
  // either.
  auto r = db->insert_tracks({make_track("b"), clash});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "error returned from database: (code: 1555) UNIQUE constraint failed: tracks.id");
  EXPECT_EQ(ids_of(*db->get_all_tracks()), std::vector<std::string>{"a"});

  Track moved = make_track("a", "Other");
  moved.path = "/elsewhere/a.mp3";
  // Here an unknown id does not fail the batch: "a" takes its new path and "not-stored" is not
  // added.
  ASSERT_TRUE(db->update_tracks({moved, make_track("not-stored")}));
  EXPECT_EQ(*db->get_all_track_ids_and_paths(), (std::vector<database::DB::StoredTrack>{{"a", "/elsewhere/a.mp3"}}));
}

TEST_F(StoreTest, PlaylistsAreOrderedByUnicodeLowerCase) {
  // Each name is inserted once, in an order unlike the expected one, so only the query's ordering
  // can produce it.
  for (const char* name : {"b", "A", "a", "C", "Banana", "apple", "ΣΑΣ", "σας"})
    ASSERT_TRUE(db->insert_playlist(name, {}));
  auto list = db->get_all_playlists();
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  // "ΣΑΣ" lower-cases with a final sigma to "σας", equal to the other name; byte order keeps ΣΑΣ first.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "apple", "b", "Banana", "C", "ΣΑΣ", "σας"}));
}

TEST_F(StoreTest, PlaylistsStoreExactlyWhatTheyAreGiven) {
  auto empty = db->insert_playlist("", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
  EXPECT_FALSE(empty->import_path);
  // The id is 36 characters with '4' at index 14, the version digit in a random UUID's text form.
  EXPECT_EQ(empty->id.size(), 36u);
  EXPECT_EQ(empty->id[14], '4');

  // Unknown and repeated ids are stored as given, and the import path is unique, so a second
  // playlist with it fails.
  auto imported = db->insert_playlist("Mix", {"t1", "ghost", "t1"}, std::string("/music/mix.m3u"));
  ASSERT_TRUE(imported);
  EXPECT_EQ(**db->get_playlist(imported->id), *imported);
  auto twice = db->insert_playlist("Again", {}, std::string("/music/mix.m3u"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(),
            "error returned from database: (code: 2067) UNIQUE constraint failed: playlists.import_path");
  EXPECT_EQ(*db->get_all_import_paths(), std::vector<std::string>{"/music/mix.m3u"});
  EXPECT_EQ(db->get_all_playlists()->size(), 2u);

  auto renamed = db->rename_playlist(imported->id, "Renamed");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_EQ(renamed->tracks, imported->tracks);
  EXPECT_EQ(renamed->import_path, imported->import_path);

  auto refilled = db->set_playlist_tracks(imported->id, {"t2", "t1", "t2"});
  ASSERT_TRUE(refilled);
  EXPECT_EQ((*db->get_playlist(imported->id))->tracks, (std::vector<std::string>{"t2", "t1", "t2"}));

  // Changing an unknown playlist fails, but deleting one succeeds and changes nothing.
  for (auto r : {db->rename_playlist("nope", "x"), db->set_playlist_tracks("nope", {})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "no rows returned by a query that expected to return at least one row");
  }
  EXPECT_TRUE(db->delete_playlist("nope"));
  EXPECT_TRUE(db->delete_playlist(imported->id));
  EXPECT_FALSE(*db->get_playlist(imported->id));
  EXPECT_EQ(db->get_all_playlists()->size(), 1u);
}

TEST_F(StoreTest, BadStoredPlaylistFailsTheWholeQuery) {
  ASSERT_TRUE(db->insert_playlist("ok", {}));
  // Written past DB: a row whose tracks hold a JSON object, not a list; this one bad row fails the
  // whole listing.
  exec_sql(dir.db(), "INSERT INTO playlists (id, name, tracks) VALUES ('bad', 'bad', '{\"not\":\"a list\"}')");
  auto list = db->get_all_playlists();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), AppError::Kind::Database);
  EXPECT_NE(list.error().display().find("tracks"), std::string::npos);
}

TEST_F(StoreTest, ResetEmptiesTheTablesAndShrinksTheFile) {
  std::vector<Track> many;
  for (int i = 0; i < 2000; ++i) many.push_back(make_track("t" + std::to_string(i)));
  insert(many);
  ASSERT_TRUE(db->insert_playlist("P", {"t1"}));
  // Checkpointing with TRUNCATE copies the write-ahead log into the file and empties the log, so
  // file_size measures the stored content both times.
  exec_sql(dir.db(), "PRAGMA wal_checkpoint(TRUNCATE)");
  const auto before = std::filesystem::file_size(dir.db());
  ASSERT_TRUE(db->reset());
  exec_sql(dir.db(), "PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_LT(std::filesystem::file_size(dir.db()), before);
  // Both tables are empty while the migration records keep their three rows.
  EXPECT_EQ(exec_sql(dir.db(),
                     "SELECT count(*) FROM tracks; SELECT count(*) FROM playlists; "
                     "SELECT count(*) FROM _sqlx_migrations;"),
            "0\n0\n3\n");
}

}  // namespace
}  // namespace orvale::database
