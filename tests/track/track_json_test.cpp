/*
 * Tests the track JSON writer and reader. track_to_json_text must give an exact text in a fixed
 * field order, escape only quotes, backslashes and control bytes, and match dump_json of
 * track_to_json. track_from_json must take both an object with named keys and a 14-element array,
 * and its error messages are compared word for word. read_error turns a thrown ipc::JsonFormError
 * into its message, so valid and malformed inputs can share one table. The last test checks that
 * the same message reaches a command caller through ipc::Args, with a prefix naming the argument
 * and command.
 */
#include <gtest/gtest.h>

#include "libs/track/track.h"

namespace orvale {
namespace {

// Every field gets a non-default value, so each one shows in the written text and a round trip
// compares all of them.
Track full_track() {
  Track t;
  t.id = "6ba7b812-9dad-31d1-80b4-00c04fd430c8";
  t.path = "/music/Band/01 Song.mp3";
  t.title = "Song";
  t.album = "Album";
  t.album_artist = "Band";
  t.artists = {"Band", "Guest"};
  t.genres = {"Rock"};
  t.year = 1999;
  t.duration = 215;
  t.track_no = 1;
  t.track_of = 12;
  t.disk_no = 1;
  t.disk_of = 2;
  t.is_compilation = true;
  return t;
}

TEST(TrackJsonWriterTest, ExactTextInFieldOrder) {
  EXPECT_EQ(track_to_json_text(full_track()),
            R"({"id":"6ba7b812-9dad-31d1-80b4-00c04fd430c8","path":"/music/Band/01 Song.mp3","title":"Song",)"
            R"("album":"Album","album_artist":"Band","artists":["Band","Guest"],"genres":["Rock"],"year":1999,)"
            R"("duration":215,"track_no":1,"track_of":12,"disk_no":1,"disk_of":2,"is_compilation":true})");

  // Only id is set, so the rest show their defaults: empty strings and lists, null for unset
  // optionals, 0 for duration and false for is_compilation.
  Track bare;
  bare.id = "i";
  EXPECT_EQ(track_to_json_text(bare),
            R"({"id":"i","path":"","title":"","album":"","album_artist":"","artists":[],"genres":[],"year":null,)"
            R"("duration":0,"track_no":null,"track_of":null,"disk_no":null,"disk_of":null,"is_compilation":false})");

  // The top of each integer range is written in full: 65535 for the u16 year and 4294967295 for
  // the u32 duration. A track_no of 0 is written as 0, not null.
  Track big;
  big.year = 65535;
  big.duration = 4294967295u;
  big.track_no = 0;
  const std::string text = track_to_json_text(big);
  EXPECT_NE(text.find(R"("year":65535,"duration":4294967295,"track_no":0,)"), std::string::npos) << text;

  // An empty list gives "[]", and two tracks are joined by a single comma with no spaces.
  EXPECT_EQ(tracks_to_json_text({}), "[]");
  const std::vector<Track> two = {bare, bare};
  EXPECT_EQ(tracks_to_json_text(two), "[" + track_to_json_text(bare) + "," + track_to_json_text(bare) + "]");
}

TEST(TrackJsonWriterTest, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string title, written;
  };
  // The byte 0xFF is not valid UTF-8 and is written as U+FFFD (EF BF BD). Byte 0x7F and valid
  // multi-byte UTF-8 pass through unescaped.
  const std::vector<Case> cases = {
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"\b\t\f\r", R"("\b\t\f\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"AC/DC \x7f", "\"AC/DC \x7f\""},
      {"\xE6\x98\x9F\xE6\xB5\xB7", "\"\xE6\x98\x9F\xE6\xB5\xB7\""},  // Chinese, unescaped
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},                            // never invalid JSON
  };
  for (const auto& c : cases) {
    Track t;
    t.title = c.title;
    const std::string text = track_to_json_text(t);
    // The title is matched with its key and trailing comma, because album always follows title in
    // field order.
    EXPECT_NE(text.find("\"title\":" + c.written + ","), std::string::npos) << text;
    // The Json form dumps to the very same text.
    EXPECT_EQ(dump_json(track_to_json(t)), text);
  }
  EXPECT_EQ(dump_json(track_to_json(full_track())), track_to_json_text(full_track()));
}

// The first writer after "{" adds no comma and each later one adds one. An empty optional is
// written as null.
TEST(TrackJsonWriterTest, FieldWritersCommaOnlyAfterTheFirstField) {
  std::string out = "{";
  serialize_bool_field(out, "a", true);
  serialize_optional_u32_field(out, "b", std::nullopt);
  serialize_year_field(out, "c", 2001);
  const std::vector<std::string> ids = {"x"};
  serialize_string_list_field(out, "d", ids);
  out += "}";
  EXPECT_EQ(out, R"({"a":true,"b":null,"c":2001,"d":["x"]})");
}

// Reads a track from JSON text the way a command argument arrives: parsed by the channel first.
std::string read_error(const std::string& text) {
  // Returns "ok" when the read succeeds, so passing cases sit in the same table as failing ones.
  try {
    (void)track_from_json(Json::parse(text));
  } catch (const ipc::JsonFormError& e) {
    return e.what();
  }
  return "ok";
}

TEST(TrackJsonReaderTest, RoundTripsWrittenTracks) {
  // Track{} also survives the round trip: unset optionals are written as null and read back as
  // nullopt.
  for (const Track& t : {full_track(), Track{}}) {
    EXPECT_EQ(track_from_json(Json::parse(track_to_json_text(t))), t);
  }
  Track odd = full_track();
  odd.title = "q\"\\\n\x1f \xE6\x98\x9F";
  EXPECT_EQ(track_from_json(Json::parse(track_to_json_text(odd))), odd);
}

TEST(TrackJsonReaderTest, ObjectForm) {
  const std::string base =
      R"("id":"i","path":"/p.mp3","title":"T","album":"A","album_artist":"AA","artists":["x"],"genres":[],)"
      R"("duration":215,"is_compilation":false)";
  // Optional keys may be missing or null.
  Track t = track_from_json(Json::parse("{" + base + R"(,"track_no":3,"track_of":null})"));
  // year and disk_of are absent and track_of is null, and all three read as nullopt.
  EXPECT_EQ(t.year, std::nullopt);
  EXPECT_EQ(t.disk_of, std::nullopt);
  EXPECT_EQ(t.track_of, std::nullopt);
  EXPECT_EQ(t.track_no, 3u);
  EXPECT_EQ(t.duration, 215u);
  // Unknown keys are skipped, order does not matter, a repeated key keeps its last value after parsing.
  t = track_from_json(Json::parse(R"({"cover":{"deep":[1]},"duration":1,)" + base + R"(,"year":1970})"));
  // duration appears twice, first 1 and then 215 from base, and the parsed Json keeps 215. The
  // nested unknown "cover" value is ignored.
  EXPECT_EQ(t.duration, 215u);
  EXPECT_EQ(t.year, 1970);

  struct Case {
    std::string text, error;
  };
  // Each error names the value and the expected type. 2e2 is reported as 200.0 and refused as a
  // float even though it is whole. -1 and 4294967296 fall outside u32, and 70000 falls outside
  // u16.
  const std::vector<Case> cases = {
      {R"({"id":"i"})", "missing field `path`"},  // the first missing in field order
      {"{" + base + "}", "ok"},
      {R"({"id":"i","path":"p","album":"A","album_artist":"AA","artists":[],"genres":[],"duration":1,)"
       R"("is_compilation":true})",
       "missing field `title`"},
      {"{" + base + R"(,"duration":215.0})", "invalid type: floating point `215.0`, expected u32"},
      {"{" + base + R"(,"duration":"215"})", "invalid type: string \"215\", expected u32"},
      {"{" + base + R"(,"duration":-1})", "invalid value: integer `-1`, expected u32"},
      {"{" + base + R"(,"duration":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"{" + base + R"(,"duration":2e2})", "invalid type: floating point `200.0`, expected u32"},
      {"{" + base + R"(,"duration":null})", "invalid type: null, expected u32"},
      {"{" + base + R"(,"year":70000})", "invalid value: integer `70000`, expected u16"},
      {"{" + base + R"(,"year":65535})", "ok"},
      {"{" + base + R"(,"disk_no":-3})", "invalid value: integer `-3`, expected u32"},
      {"{" + base + R"(,"title":5})", "invalid type: integer `5`, expected a string"},
      {"{" + base + R"(,"artists":"x"})", "invalid type: string \"x\", expected a sequence"},
      {"{" + base + R"(,"genres":["a",1]})", "invalid type: integer `1`, expected a string"},
      {"{" + base + R"(,"is_compilation":1})", "invalid type: integer `1`, expected a boolean"},
      {R"("a track")", "invalid type: string \"a track\", expected struct Track"},
      {"null", "invalid type: null, expected struct Track"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(TrackJsonReaderTest, ArrayForm) {
  // The values follow field order: id, path, title, album, album_artist, artists, genres, year,
  // duration, track_no, track_of, disk_no, disk_of, is_compilation.
  const std::string values = R"("i","/p.mp3","T","A","AA",["x"],[],null,215,1,null,null,2,true)";
  Track t = track_from_json(Json::parse("[" + values + "]"));
  EXPECT_EQ(t.path, "/p.mp3");
  EXPECT_EQ(t.year, std::nullopt);
  EXPECT_EQ(t.track_no, 1u);
  EXPECT_EQ(t.disk_of, 2u);
  EXPECT_TRUE(t.is_compilation);

  struct Case {
    std::string text, error;
  };
  // With year left out, each later value moves one slot earlier: 215 becomes year and 1 becomes
  // duration. The reader then fails on the type in disk_of before it notices that only 13 values
  // were given.
  const std::vector<Case> cases = {
      {R"(["i","p","t"])", "invalid length 3, expected struct Track with 14 elements"},
      {"[]", "invalid length 0, expected struct Track with 14 elements"},
      // An optional value may be null in the array but not left out.
      {R"(["i","/p.mp3","T","A","AA",["x"],[],215,1,null,null,2,true])",
       "invalid type: boolean `true`, expected u32"},  // disk_of gets the boolean
      {"[" + values + ",0]", "invalid length 15, expected fewer elements in array"},
      {R"([1,"p","t"])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(TrackJsonReaderTest, CommandArgumentRefusal) {
  // The track object has only id. The error from track_from_json is wrapped with the argument name
  // and the command name.
  const Json args = Json::parse(R"({"track":{"id":"i"}})");
  try {
    (void)ipc::Args(args, "update_track").required<Track>("track");
    FAIL() << "accepted";
  } catch (const ipc::InvalidArgs& e) {
    EXPECT_STREQ(e.what(), "invalid args `track` for command `update_track`: missing field `path`");
  }
}

}  // namespace
}  // namespace orvale
