// The settings record: 21 keys, their defaults and the five enumerations they use.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::config {

enum class SortBy { Artist, Album, Title, Duration, Genre };
enum class SortOrder { Asc, Dsc };
enum class DefaultView { Library, Artists, Playlists };
enum class TrackViewDensity { normal, compact };
enum class Repeat { All, One, None };

// Both text forms carry a variant as its exact, case-sensitive name.
std::string_view variant_name(SortBy v);
std::string_view variant_name(SortOrder v);
std::string_view variant_name(DefaultView v);
std::string_view variant_name(TrackViewDensity v);
std::string_view variant_name(Repeat v);

// The variant called `name` exactly, or nothing.
template <typename E>
std::optional<E> parse_variant(std::string_view name);

// The reader's description of a name that is no variant:
// "unknown variant `Desc`, expected `Asc` or `Dsc`".
template <typename E>
std::string unknown_variant_text(std::string_view name);

// The display text of a start view: its variant name.
inline std::string fmt_default_view(DefaultView v) { return std::string(variant_name(v)); }

// Fields in record order, which is also the order of both text forms.
struct Config {
  std::string language = "zh-CN";
  std::string theme = "__system";
  std::optional<std::string> ui_accent_color;
  float audio_volume = 1.0f;
  std::optional<float> audio_playback_rate = 1.0f;
  bool audio_follow_playing_track = false;
  bool audio_muted = false;
  bool audio_shuffle = false;
  Repeat audio_repeat = Repeat::None;
  bool audio_stream_server = false;
  DefaultView default_view = DefaultView::Library;
  SortBy library_sort_by = SortBy::Artist;
  SortOrder library_sort_order = SortOrder::Asc;
  std::vector<std::string> library_folders;
  bool library_autorefresh = false;
  bool sleepblocker = false;
  bool auto_update_checker = true;
  bool notifications = false;
  TrackViewDensity track_view_density = TrackViewDensity::normal;
  bool wayland_compat = false;
  bool menu_bar_visible = false;

  bool operator==(const Config&) const = default;
};

// The record of defaults; every reader takes a missing key's value from it.
Config default_config();

// A full, independent copy.
inline Config clone_config(const Config& config) { return config; }

// A reader's outcome: a whole record (or value), or the description of the fault. Never half a record.
template <typename T>
class [[nodiscard]] ReadResult {
 public:
  ReadResult(T value) : value_(std::move(value)) {}
  static ReadResult failure(std::string description) {
    ReadResult r;
    r.description_ = std::move(description);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& description() const { return description_; }

 private:
  ReadResult() = default;
  std::optional<T> value_;
  std::string description_;
};

}  // namespace orvale::config
