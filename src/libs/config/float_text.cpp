/*
 * Turns a float into TOML and JSON number text from its shortest round-trip digits, and narrows a
 * double to a float only when the result stays finite. shortest_decimal splits the scientific
 * output of std::to_chars into a digit string and a decimal-point position, and both formatters
 * place the point from those two values. Zero, NaN and infinity are settled before that split.
 */
#include "libs/config/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orvale::config {
namespace {

// The shortest round-trip digits of a finite, non-zero |value| and the position of the decimal
// point: value = 0.<digits> x 10^point.
struct Decimal {
  std::string digits;
  int point = 0;
};

Decimal shortest_decimal(float magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));  // "d.ddde+XX"
  auto e = text.find('e');
  Decimal d;
  for (char c : text.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  // The point is the exponent plus one: "1.25e+02" gives digits "125" and point 3, that is 0.125 x
  // 10^3.
  d.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return d;
}

}  // namespace

std::string float_toml_text(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0.0f) return out + "0.0";
  Decimal d = shortest_decimal(std::fabs(value));
  const int n = static_cast<int>(d.digits.size());
  // For TOML, 0.0015 has digits "15" and point -2, giving "0.0015"; 1e20 has point 21 and gives
  // "1", twenty zeros and ".0".
  if (d.point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
  } else if (d.point >= n) {
    out += d.digits + std::string(static_cast<std::size_t>(d.point - n), '0') + ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." +
           d.digits.substr(static_cast<std::size_t>(d.point));
  }
  return out;
}

std::string float_json_text(float value) {
  if (!std::isfinite(value)) return "null";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0.0f) return out + "0.0";
  Decimal d = shortest_decimal(std::fabs(value));
  const int n = static_cast<int>(d.digits.size());
  const int kk = d.point;
  const int k = kk - n;
  // JSON keeps plain notation while the point is above -6 and at most 13; otherwise it switches to
  // exponent form, so 1.5e20 (digits "15", point 21) becomes "1.5e20".
  if (k >= 0 && kk <= 13) {
    out += d.digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 13) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk)) + "." + d.digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + d.digits;
  } else {
    out += d.digits.substr(0, 1);
    if (n > 1) out += "." + d.digits.substr(1);
    out += "e" + std::to_string(kk - 1);
  }
  return out;
}

std::optional<float> nearest_finite_float(double value) {
  // Anything at or beyond FLT_MAX plus half its last unit rounds to infinity.
  constexpr double kLimit = 0x1.ffffffp127;
  // NaN and infinite input are refused as well, so any value returned is finite.
  if (!std::isfinite(value) || std::fabs(value) >= kLimit) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace orvale::config
