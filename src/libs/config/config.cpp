/*
 * Maps the five settings enumerations to and from their exact text names. Each table lists names
 * in enumerator order, so an enumerator's underlying value is its index: variant_name indexes the
 * table, parse_variant scans it and unknown_variant_text lists it. The Names specializations tie
 * each enumeration type to its table, and the macro at the end instantiates both templates for
 * those five types.
 */
#include "libs/config/config.h"

namespace orvale::config {
namespace {

// Each table's order must match its enumeration's declaration order; swapping two names here would
// silently swap what is read and written.
constexpr std::array<std::string_view, 5> kSortBy = {"Artist", "Album", "Title", "Duration", "Genre"};
constexpr std::array<std::string_view, 2> kSortOrder = {"Asc", "Dsc"};
constexpr std::array<std::string_view, 3> kDefaultView = {"Library", "Artists", "Playlists"};
constexpr std::array<std::string_view, 2> kDensity = {"normal", "compact"};
constexpr std::array<std::string_view, 3> kRepeat = {"All", "One", "None"};

template <typename E>
struct Names;
template <>
struct Names<SortBy> {
  static constexpr const auto& list = kSortBy;
};
template <>
struct Names<SortOrder> {
  static constexpr const auto& list = kSortOrder;
};
template <>
struct Names<DefaultView> {
  static constexpr const auto& list = kDefaultView;
};
template <>
struct Names<TrackViewDensity> {
  static constexpr const auto& list = kDensity;
};
template <>
struct Names<Repeat> {
  static constexpr const auto& list = kRepeat;
};

template <typename E>
std::string_view name_of(E v) {
  // at() throws std::out_of_range for a value cast from outside the enumeration instead of reading
  // past the table.
  return Names<E>::list.at(static_cast<std::size_t>(v));
}

}  // namespace

std::string_view variant_name(SortBy v) { return name_of(v); }
std::string_view variant_name(SortOrder v) { return name_of(v); }
std::string_view variant_name(DefaultView v) { return name_of(v); }
std::string_view variant_name(TrackViewDensity v) { return name_of(v); }
std::string_view variant_name(Repeat v) { return name_of(v); }

template <typename E>
std::optional<E> parse_variant(std::string_view name) {
  const auto& list = Names<E>::list;
  // Comparison is exact and case-sensitive, so for Repeat "all" finds nothing while "All" yields
  // index 0, Repeat::All.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

template <typename E>
std::string unknown_variant_text(std::string_view name) {
  const auto& list = Names<E>::list;
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  std::string expected;
  if (list.size() == 1) {
    expected = quoted(list[0]);
  } else if (list.size() == 2) {
    expected = quoted(list[0]) + " or " + quoted(list[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < list.size(); ++i) expected += (i ? ", " : "") + quoted(list[i]);
  }
  return "unknown variant `" + std::string(name) + "`, expected " + expected;
}

// The template definitions exist only in this file, so an enumeration missing from this list would
// fail to link when another file calls parse_variant or unknown_variant_text.
#define ORVALE_CONFIG_ENUM(E)                                   \
  template std::optional<E> parse_variant<E>(std::string_view); \
  template std::string unknown_variant_text<E>(std::string_view);
ORVALE_CONFIG_ENUM(SortBy)
ORVALE_CONFIG_ENUM(SortOrder)
ORVALE_CONFIG_ENUM(DefaultView)
ORVALE_CONFIG_ENUM(TrackViewDensity)
ORVALE_CONFIG_ENUM(Repeat)
#undef ORVALE_CONFIG_ENUM

Config default_config() { return Config{}; }

}  // namespace orvale::config
