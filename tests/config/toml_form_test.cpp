/*
 * Checks the TOML form of Config. write_config_toml emits one line per key in record order, leaves
 * unset optional keys out, and picks for each string the quoting that reads back to the same text.
 * read_config_toml fills absent keys with defaults and skips unknown keys and tables. It refuses
 * the whole file on a wrong type, an unknown variant, a repeated key, a non-finite or out-of-range
 * float, or bytes that are not UTF-8, and a short description is available through description().
 * load_config is the same reader applied to a file, and it fails when the file cannot be read.
 */
#include "libs/config/toml_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <toml++/toml.h>

namespace orvale::config {
namespace {

// The twenty lines of the defaults. ui_accent_color is unset and so absent, while
// audio_playback_rate has a value and is written as 1.0.
const std::string kDefaultLines =
    "language = \"zh-CN\"\n"
    "theme = \"__system\"\n"
    "audio_volume = 1.0\n"
    "audio_playback_rate = 1.0\n"
    "audio_follow_playing_track = false\n"
    "audio_muted = false\n"
    "audio_shuffle = false\n"
    "audio_repeat = \"None\"\n"
    "audio_stream_server = false\n"
    "default_view = \"Library\"\n"
    "library_sort_by = \"Artist\"\n"
    "library_sort_order = \"Asc\"\n"
    "library_folders = []\n"
    "library_autorefresh = false\n"
    "sleepblocker = false\n"
    "auto_update_checker = true\n"
    "notifications = false\n"
    "track_view_density = \"normal\"\n"
    "wayland_compat = false\n"
    "menu_bar_visible = false\n";

TEST(TomlWriteTest, DefaultsWriteExactlyTheTwentyLinesAndReadBack) {
  EXPECT_EQ(write_config_toml(default_config()), kDefaultLines);
  auto back = read_config_toml(kDefaultLines);
  ASSERT_TRUE(back.ok()) << back.description();
  EXPECT_EQ(back.value(), default_config());
}

// Setting the optional ui_accent_color adds the twenty-first line, placed between theme and
// audio_volume.
TEST(TomlWriteTest, EveryKeySetWritesTwentyOneLinesInRecordOrder) {
  Config c;
  c.language = "de";
  c.theme = "dark";
  c.ui_accent_color = "#ff0000";
  // 0.3f is written as "0.3", the shortest text that reads back to the same float.
  c.audio_volume = 0.3f;
  c.audio_playback_rate = 1.25f;
  c.audio_follow_playing_track = true;
  c.audio_muted = true;
  c.audio_shuffle = true;
  c.audio_repeat = Repeat::One;
  c.audio_stream_server = true;
  c.default_view = DefaultView::Playlists;
  c.library_sort_by = SortBy::Duration;
  c.library_sort_order = SortOrder::Dsc;
  // With two or more folders the array is written one element per line, with a trailing comma;
  // these backslash paths use single-quoted literal strings.
  c.library_folders = {"C:\\A", "D:\\B"};
  c.library_autorefresh = true;
  c.sleepblocker = true;
  c.auto_update_checker = false;
  c.notifications = true;
  c.track_view_density = TrackViewDensity::compact;
  c.wayland_compat = true;
  c.menu_bar_visible = true;
  const std::string expected =
      "language = \"de\"\n"
      "theme = \"dark\"\n"
      "ui_accent_color = \"#ff0000\"\n"
      "audio_volume = 0.3\n"
      "audio_playback_rate = 1.25\n"
      "audio_follow_playing_track = true\n"
      "audio_muted = true\n"
      "audio_shuffle = true\n"
      "audio_repeat = \"One\"\n"
      "audio_stream_server = true\n"
      "default_view = \"Playlists\"\n"
      "library_sort_by = \"Duration\"\n"
      "library_sort_order = \"Dsc\"\n"
      "library_folders = [\n"
      "    'C:\\A',\n"
      "    'D:\\B',\n"
      "]\n"
      "library_autorefresh = true\n"
      "sleepblocker = true\n"
      "auto_update_checker = false\n"
      "notifications = true\n"
      "track_view_density = \"compact\"\n"
      "wayland_compat = true\n"
      "menu_bar_visible = true\n";
  EXPECT_EQ(write_config_toml(c), expected);
  auto back = read_config_toml(expected);
  ASSERT_TRUE(back.ok()) << back.description();
  EXPECT_EQ(back.value(), c);
}

TEST(TomlWriteTest, OptionalKeysAndFolderListForms) {
  Config c;
  // Clearing the optional removes its line entirely rather than writing an empty value.
  c.audio_playback_rate.reset();
  std::string text = write_config_toml(c);
  EXPECT_EQ(text.find("audio_playback_rate"), std::string::npos);
  EXPECT_EQ(text.find("ui_accent_color"), std::string::npos);
  auto back = read_config_toml(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().audio_playback_rate, 1.0f);  // TOML has no null: absent reads as the default

  c.library_folders = {"C:\\Music"};
  // A single folder stays on one line. A path with a backslash is single-quoted, so no escaping is
  // needed.
  EXPECT_NE(write_config_toml(c).find("\nlibrary_folders = ['C:\\Music']\n"), std::string::npos);
  c.library_folders = {"/home/me/Music"};
  // A path without a backslash uses ordinary double quotes.
  EXPECT_NE(write_config_toml(c).find("\nlibrary_folders = [\"/home/me/Music\"]\n"), std::string::npos);

  c.ui_accent_color = "#ff0000";
  text = write_config_toml(c);
  EXPECT_NE(text.find("theme = \"__system\"\nui_accent_color = \"#ff0000\"\naudio_volume = 1.0\n"), std::string::npos);
}

TEST(TomlWriteTest, StringFormsAndTheirRoundTrip) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"C:\\Music", "'C:\\Music'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's", "\"it's\""},
      {"C:\\it's", "'''C:\\it's'''"},
      {"C:\\x'", "\"C:\\\\x'\""},    // a literal string cannot end in its own quote
      {"a\\'''b", "\"a\\\\'''b\""},  // nor hold three in a row
      {"tab\there", "\"tab\\there\""},
      {"C:\\tab\there", "'C:\\tab\there'"},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"C:\\two\nlines", "'''\nC:\\two\nlines'''"},
      {"bell\x07", "\"bell\\u0007\""},
      {"C:\\cr\r", "\"C:\\\\cr\\r\""},
      {"del\x7f", "\"del\\u007F\""},
      {"ünï \xE2\x99\xAA", "\"ünï \xE2\x99\xAA\""},
  };
  for (const auto& c : cases) {
    const std::string written = toml_string(c.text);
    EXPECT_EQ(written, c.written) << c.text;
    Config config;
    config.language = c.text;
    // Two copies make the folder list use its multi-line form, so that form is round-tripped too.
    config.library_folders = {c.text, c.text};
    auto back = read_config_toml(write_config_toml(config));
    ASSERT_TRUE(back.ok()) << c.text << ": " << back.description();
    EXPECT_EQ(back.value().language, c.text);
    EXPECT_EQ(back.value().library_folders, config.library_folders);
  }
}

TEST(TomlReadTest, AcceptedFiles) {
  struct Case {
    std::string text;
    std::function<void(Config&)> expect;  // changes from the defaults
  };
  // Each case edits a copy of the defaults to describe what the file should change.
  const Case cases[] = {
      {"", [](Config&) {}},
      {"\xEF\xBB\xBF", [](Config&) {}},
      {"theme = \"dark\"\n", [](Config& c) { c.theme = "dark"; }},
      {"\xEF\xBB\xBFtheme = \"dark\"\n", [](Config& c) { c.theme = "dark"; }},
      {"audio_volume = 1\n", [](Config& c) { c.audio_volume = 1.0f; }},
      {"audio_volume = 0.3\naudio_playback_rate = -2\n",
       [](Config& c) {
         c.audio_volume = 0.3f;
         c.audio_playback_rate = -2.0f;
       }},
      {"audio_volume = 16777217\n", [](Config& c) { c.audio_volume = 16777216.0f; }},
      {"audio_volume = 3.4028235e38\n", [](Config& c) { c.audio_volume = 3.4028235e38f; }},
      {"foo = 1\n[window]\ntheme = \"dark\"\n", [](Config&) {}},  // unknown keys and tables are skipped
      {"# comment\n\nmenu_bar_visible = true # trailing\r\n", [](Config& c) { c.menu_bar_visible = true; }},
      {"library_sort_order = 'Dsc'\naudio_repeat = \"All\"\ntrack_view_density = \"compact\"\n",
       [](Config& c) {
         c.library_sort_order = SortOrder::Dsc;
         c.audio_repeat = Repeat::All;
         c.track_view_density = TrackViewDensity::compact;
       }},
      {"library_folders = [\"/a\", '/b',]\n",
       [](Config& c) {
         c.library_folders = {"/a", "/b"};
       }},
      {"ui_accent_color = \"\"\nlanguage = \"\"\n",
       [](Config& c) {
         c.ui_accent_color = "";
         c.language = "";
       }},
  };
  for (const auto& c : cases) {
    auto r = read_config_toml(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.description();
    Config expected = default_config();
    c.expect(expected);
    EXPECT_EQ(r.value(), expected) << c.text;
  }
}

TEST(TomlReadTest, RefusedFilesFailWhole) {
  struct Case {
    std::string text;
    std::string description;  // empty: only that it fails
  };
  const Case cases[] = {
      {"library_sort_order = \"Desc\"\n",
       "unknown variant `Desc`, expected `Asc` or `Dsc` for key `library_sort_order`"},
      {"audio_muted = \"yes\"\n", "invalid type: string \"yes\", expected a boolean for key `audio_muted`"},
      {"default_view = \"library\"\n",
       "unknown variant `library`, expected one of `Library`, `Artists`, `Playlists` for key `default_view`"},
      {"track_view_density = \"Normal\"\n", ""},
      {"theme = 1\n", "invalid type: integer `1`, expected a string for key `theme`"},
      {"audio_volume = \"1\"\n", "invalid type: string \"1\", expected f32 for key `audio_volume`"},
      {"audio_volume = nan\n", ""},
      {"audio_volume = inf\n", ""},
      {"audio_playback_rate = -inf\n", ""},
      {"audio_volume = 1e39\n", ""},
      {"library_folders = \"/a\"\n", "invalid type: string \"/a\", expected a sequence for key `library_folders`"},
      {"library_folders = [\"/a\", 1]\n", "invalid type: integer `1`, expected path string for key `library_folders`"},
      {"[language]\n", "invalid type: map, expected a string for key `language`"},
      {"theme = \"a\"\ntheme = \"b\"\n", ""},  // a key given twice
      {"theme = \n", ""},
      {std::string("theme = \"dark\"\0\n", 16), ""},  // a NUL byte
      {"theme = \"\xff\"\n", "stream did not contain valid UTF-8"},
      {"theme = \"\xED\xA0\x80\"\n", "stream did not contain valid UTF-8"},  // an encoded surrogate
      {"\xEF\xBB", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = read_config_toml(std::string_view(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_FALSE(r.description().empty());
    if (!c.description.empty()) {
      EXPECT_EQ(r.description(), c.description) << c.text;
    }
  }
}

// Unlike load_or_replace_config, load_config never falls back to defaults: a missing file or a
// folder is an error.
TEST(TomlReadTest, LoadConfigReadsTheFileAndFailsWhenItCannot) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "orvale_load_config";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(load_config(dir / "missing.toml").ok());
  EXPECT_FALSE(load_config(dir).ok());  // a folder cannot be read as a file
  std::ofstream(dir / "config.toml", std::ios::binary) << "theme = \"light\"\n";
  auto r = load_config(dir / "config.toml");
  ASSERT_TRUE(r.ok()) << r.description();
  EXPECT_EQ(r.value().theme, "light");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvale::config
