/*
 * Tests the JSON form of the config record: config_to_json writing it and read_config_json reading
 * a page's object back. Written text has a fixed key order, null for absent optional values and
 * ".0" on whole floats. Reading fills missing keys with their defaults and ignores unknown ones.
 * It refuses a wrong value with a description, and each test below checks that exact text.
 */
#include "libs/config/json_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace orvale::config {
namespace {

// The keys follow the record's fields in this exact order; ui_accent_color has no value by
// default, so it is written as null.
const std::string kDefaultJson =
    R"({"language":"zh-CN","theme":"__system","ui_accent_color":null,"audio_volume":1.0,"audio_playback_rate":1.0,)"
    R"("audio_follow_playing_track":false,"audio_muted":false,"audio_shuffle":false,"audio_repeat":"None",)"
    R"("audio_stream_server":false,"default_view":"Library","library_sort_by":"Artist","library_sort_order":"Asc",)"
    R"("library_folders":[],"library_autorefresh":false,"sleepblocker":false,"auto_update_checker":true,)"
    R"("notifications":false,"track_view_density":"normal","wayland_compat":false,"menu_bar_visible":false})";

TEST(JsonWriteTest, DefaultsAndEveryValueForm) {
  EXPECT_EQ(config_to_json(default_config()), kDefaultJson);

  Config c;
  // The quotes and the newline must come out escaped as \" and \n.
  c.language = "say \"hi\"\n";
  c.ui_accent_color = "#ff0000";
  c.audio_volume = 0.3f;
  c.audio_playback_rate.reset();
  c.audio_repeat = Repeat::All;
  c.default_view = DefaultView::Artists;
  c.library_sort_by = SortBy::Genre;
  c.library_sort_order = SortOrder::Dsc;
  // The backslash is escaped, while the non-ASCII letter is written as its raw UTF-8 bytes.
  c.library_folders = {"C:\\Music", "/home/me/Müsik"};
  c.track_view_density = TrackViewDensity::compact;
  c.menu_bar_visible = true;
  const std::string expected =
      R"({"language":"say \"hi\"\n","theme":"__system","ui_accent_color":"#ff0000","audio_volume":0.3,)"
      R"("audio_playback_rate":null,"audio_follow_playing_track":false,"audio_muted":false,"audio_shuffle":false,)"
      R"("audio_repeat":"All","audio_stream_server":false,"default_view":"Artists","library_sort_by":"Genre",)"
      R"("library_sort_order":"Dsc","library_folders":["C:\\Music","/home/me/Müsik"],"library_autorefresh":false,)"
      R"("sleepblocker":false,"auto_update_checker":true,"notifications":false,"track_view_density":"compact",)"
      R"("wayland_compat":false,"menu_bar_visible":true})";
  EXPECT_EQ(config_to_json(c), expected);

  // The page's object read back is the same record.
  auto back = read_config_json(Json::parse(expected));
  ASSERT_TRUE(back.ok()) << back.description();
  EXPECT_EQ(back.value(), c);

  // Only a record built by hand can hold a non-finite float; it goes out as null.
  c.audio_volume = std::numeric_limits<float>::infinity();
  EXPECT_NE(config_to_json(c).find(R"("audio_volume":null,)"), std::string::npos);
}

TEST(JsonReadTest, AcceptedObjects) {
  struct Case {
    std::string json;
    std::function<void(Config&)> expect;  // changes from the defaults
  };
  const Case cases[] = {
      {"{}", [](Config&) {}},
      {R"({"theme":"dark","unknown":[1,2],"also":{"x":null}})", [](Config& c) { c.theme = "dark"; }},
      {R"({"ui_accent_color":null,"audio_playback_rate":null})", [](Config& c) { c.audio_playback_rate.reset(); }},
      {R"({"audio_volume":1,"audio_playback_rate":0.3})",
       [](Config& c) {
         c.audio_volume = 1.0f;
         c.audio_playback_rate = 0.3f;
       }},
      {R"({"audio_volume":-5})", [](Config& c) { c.audio_volume = -5.0f; }},
      {R"({"audio_volume":16777217})", [](Config& c) { c.audio_volume = 16777216.0f; }},
      {R"({"default_view":"Playlists","audio_repeat":"None","track_view_density":"compact"})",
       [](Config& c) {
         c.default_view = DefaultView::Playlists;
         c.audio_repeat = Repeat::None;
         c.track_view_density = TrackViewDensity::compact;
       }},
      {R"({"library_folders":["/a","/b"],"sleepblocker":true})",
       [](Config& c) {
         c.library_folders = {"/a", "/b"};
         c.sleepblocker = true;
       }},
  };
  for (const auto& c : cases) {
    auto r = read_config_json(Json::parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.description();
    Config expected = default_config();
    c.expect(expected);
    EXPECT_EQ(r.value(), expected) << c.json;
  }
}

TEST(JsonReadTest, RefusedValuesWithTheirDescriptions) {
  struct Case {
    std::string json;
    std::string description;
  };
  const Case cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct Config)"},
      {"null", "invalid type: null, expected struct Config"},
      {"[]", "invalid type: sequence, expected struct Config"},
      {"5", "invalid type: integer `5`, expected struct Config"},
      {R"({"audio_repeat":"Twice"})", "unknown variant `Twice`, expected one of `All`, `One`, `None`"},
      {R"({"library_sort_order":"Desc"})", "unknown variant `Desc`, expected `Asc` or `Dsc`"},
      {R"({"default_view":"playlists"})",
       "unknown variant `playlists`, expected one of `Library`, `Artists`, `Playlists`"},
      {R"({"track_view_density":"Normal"})", "unknown variant `Normal`, expected `normal` or `compact`"},
      {R"({"library_sort_by":1})", "invalid type: integer `1`, expected enum SortBy"},
      {R"({"language":null})", "invalid type: null, expected a string"},
      {R"({"theme":5})", "invalid type: integer `5`, expected a string"},
      {R"({"ui_accent_color":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"audio_volume":null})", "invalid type: null, expected f32"},
      {R"({"audio_volume":"1"})", R"(invalid type: string "1", expected f32)"},
      {R"({"audio_volume":1e300})", "invalid value: floating point `1e+300`, expected a finite f32"},
      {R"({"audio_playback_rate":-1e39})", "invalid value: floating point `-1e+39`, expected a finite f32"},
      {R"({"audio_muted":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"menu_bar_visible":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"library_folders":null})", "invalid type: null, expected a sequence"},
      {R"({"library_folders":["/a",2]})", "invalid type: integer `2`, expected path string"},
  };
  for (const auto& c : cases) {
    auto r = read_config_json(Json::parse(c.json));
    // ASSERT stops at the first accepted case, so later descriptions are not compared once one
    // slips through.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.description(), c.description) << c.json;
  }
}

}  // namespace
}  // namespace orvale::config
