#include "libs/utils/shown_path.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libs/utils/text.h"

namespace orvale::utils {
namespace {

// One piece of the shown text that a cut keeps or drops whole: a grapheme cluster, its escapes written out.
struct Unit {
  std::string text;
  std::size_t width = 0;  // in columns
  bool slash = false;     // a "/" between path components
};

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr std::size_t kEllipsisWidth = 1;

// Characters that reorder the text around them (bidirectional formatting) or end its line.
bool reorders_or_breaks(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x2028 || c == 0x2029;
}

// `c` written out as "\u{202E}".
std::string code_point_escape(UChar32 c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(c));
  return buffer;
}

// The escape that shows `c`, or empty when it shows as itself.
std::string escape(UChar32 c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char buffer[16];
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    return buffer;
  }
  if (reorders_or_breaks(c)) return code_point_escape(c);
  return {};
}

// Whether `c` makes the cluster it is in take two columns: an East Asian wide character, an emoji shown
// as a picture (by itself, or asked to by U+FE0F), or half of a flag.
bool wide(UChar32 c) {
  const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
         c == 0xFE0F || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

// The most code points of one cluster shown as they are; the rest are escaped, each a unit of its own, so
// that no cluster (a letter under thousands of accents) grows the text past its bound.
constexpr int kClusterCodePoints = 16;

// The byte offsets where the grapheme clusters of `text` (well-formed UTF-8) begin, and its size last. Where
// ICU cannot break the text, every code point is a cluster of its own.
std::vector<std::size_t> cluster_starts(const std::string& text) {
  std::vector<std::size_t> starts;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
  if (U_SUCCESS(status)) {
    for (int32_t at = ubrk_first(breaks); at != UBRK_DONE; at = ubrk_next(breaks))
      starts.push_back(static_cast<std::size_t>(at));
  } else {
    for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
      starts.push_back(static_cast<std::size_t>(at));
      U8_FWD_1(text.data(), at, static_cast<int32_t>(text.size()));
    }
    starts.push_back(text.size());
  }
  ubrk_close(breaks);
  utext_close(utext);
  return starts;
}

std::vector<Unit> units_of(std::string_view path) {
  const std::string text = utf8_lossy(path);
  const std::vector<std::size_t> starts = cluster_starts(text);
  std::vector<Unit> units;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    Unit unit;
    unit.slash = text[starts[k]] == '/';
    bool shown_as_itself = false, two_columns = false;
    int code_points = 0;
    for (int32_t at = static_cast<int32_t>(starts[k]), end = static_cast<int32_t>(starts[k + 1]); at < end;) {
      const int32_t from = at;
      UChar32 c;
      U8_NEXT(text.data(), at, end, c);
      if (++code_points > kClusterCodePoints) {
        std::string escaped = code_point_escape(c);
        const std::size_t width = escaped.size();
        units.push_back({std::move(escaped), width, false});
        continue;
      }
      const std::string escaped = escape(c);
      if (!escaped.empty()) {
        unit.text += escaped;
        unit.width += escaped.size();
      } else {
        two_columns = two_columns || wide(c);
        shown_as_itself = true;
        unit.text.append(text, static_cast<std::size_t>(from), static_cast<std::size_t>(at - from));
      }
    }
    if (shown_as_itself) unit.width += two_columns ? 2 : 1;
    // Before the escapes of its code points past the first few, which follow it.
    units.insert(units.end() - std::max(0, code_points - kClusterCodePoints), std::move(unit));
  }
  return units;
}

std::size_t width_of(const std::vector<Unit>& units, std::size_t from, std::size_t to) {
  std::size_t width = 0;
  for (std::size_t i = from; i < to; ++i) width += units[i].width;
  return width;
}

// How many units from `from` on (forward) fit into `budget` columns; their width goes to `used`.
std::size_t fitting_forward(const std::vector<Unit>& units, std::size_t from, std::size_t to, std::size_t budget,
                            std::size_t& used) {
  std::size_t i = from;
  used = 0;
  while (i < to && used + units[i].width <= budget) used += units[i++].width;
  return i - from;
}

// The same from `to` backwards.
std::size_t fitting_backward(const std::vector<Unit>& units, std::size_t from, std::size_t to, std::size_t budget,
                             std::size_t& used) {
  std::size_t i = to;
  used = 0;
  while (i > from && used + units[i - 1].width <= budget) used += units[--i].width;
  return to - i;
}

void append(std::string& out, const std::vector<Unit>& units, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) out += units[i].text;
}

// units[from, to) in at most `budget` columns (at least 1): whole, or its start and end around "…".
std::string cut_in_the_middle(const std::vector<Unit>& units, std::size_t from, std::size_t to, std::size_t budget) {
  std::string out;
  if (width_of(units, from, to) <= budget) {
    append(out, units, from, to);
    return out;
  }
  const std::size_t kept = budget - kEllipsisWidth;
  std::size_t tail_width, head_width;
  const std::size_t tail = fitting_backward(units, from, to, kept - kept / 2, tail_width);
  const std::size_t head = fitting_forward(units, from, to - tail, kept - tail_width, head_width);
  append(out, units, from, from + head);
  out += kEllipsis;
  append(out, units, to - tail, to);
  return out;
}

}  // namespace

std::string shown_path(std::string_view path, std::size_t columns) {
  if (columns < 1) columns = 1;
  const std::vector<Unit> units = units_of(path);
  const std::size_t n = units.size();
  if (width_of(units, 0, n) <= columns) return cut_in_the_middle(units, 0, n, columns);  // kept whole

  // The "/" before the last component; a "/" that ends the path belongs to that component.
  std::size_t end = n;
  while (end > 0 && units[end - 1].slash) --end;
  std::size_t slash = end;
  while (slash > 0 && !units[slash - 1].slash) --slash;
  if (slash == 0) return cut_in_the_middle(units, 0, n, columns);  // one component: no folders to leave out
  --slash;

  std::string out;
  const std::size_t name_width = width_of(units, slash, n);  // with its "/"
  if (name_width + kEllipsisWidth <= columns) {
    std::size_t head_width;
    const std::size_t head = fitting_forward(units, 0, slash, columns - kEllipsisWidth - name_width, head_width);
    append(out, units, 0, head);
    out += kEllipsis;
    append(out, units, slash, n);
    return out;
  }
  // The name alone is too wide: the folders are left out whole, then the name is cut.
  std::size_t prefix_width = units[slash].width;
  if (slash > 0) {
    out += kEllipsis;
    prefix_width += kEllipsisWidth;
  }
  if (columns <= prefix_width) return cut_in_the_middle(units, slash + 1, n, columns);
  out += '/';
  out += cut_in_the_middle(units, slash + 1, n, columns - prefix_width);
  return out;
}

}  // namespace orvale::utils
