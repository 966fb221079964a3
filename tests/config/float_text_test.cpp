/*
 * Checks float_toml_text, float_json_text and nearest_finite_float. The TOML form is always plain
 * decimal, with ".0" on whole numbers. The JSON form switches to an exponent for very large or
 * small values. Both use the shortest digits that read back as the same float. Non-finite values
 * become inf, -inf or nan in TOML and null in JSON.
 */
#include "libs/config/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvale::config {
namespace {

TEST(FloatTextTest, TomlAndJsonForms) {
  struct Case {
    float value;
    const char* toml;
    const char* json;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.0f, "1.0", "1.0"},
      {0.3f, "0.3", "0.3"},  // through double this would be 0.30000001192092896
      {0.5f, "0.5", "0.5"},
      {0.0f, "0.0", "0.0"},
      {-0.0f, "-0.0", "-0.0"},
      {1.25f, "1.25", "1.25"},
      {-2.0f, "-2.0", "-2.0"},
      {100.0f, "100.0", "100.0"},
      {16777216.0f, "16777216.0", "16777216.0"},
      {1e20f, "100000000000000000000.0", "1e20"},
      {1.5e-7f, "0.00000015", "1.5e-7"},
      {0.000001f, "0.000001", "0.000001"},
      {1234567.9f, "1234567.9", "1234567.9"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0", "3.4028235e38"},
      {inf, "inf", "null"},
      {-inf, "-inf", "null"},
      {std::nanf(""), "nan", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_toml_text(c.value), c.toml) << c.toml;
    EXPECT_EQ(float_json_text(c.value), c.json) << c.json;
  }
}

TEST(FloatTextTest, NearestFiniteFloatRefusesWhatWouldBecomeInfinite) {
  EXPECT_EQ(nearest_finite_float(0.3), 0.3f);
  EXPECT_EQ(nearest_finite_float(-1.0), -1.0f);
  // 3.4028235e38 is FLT_MAX's shortest decimal form.
  EXPECT_EQ(nearest_finite_float(3.4028235e38), std::numeric_limits<float>::max());
  // Just below the halfway point to the next power of two still rounds to FLT_MAX.
  EXPECT_EQ(nearest_finite_float(0x1.fffffefffffffp127), std::numeric_limits<float>::max());
  // 0x1.ffffffp127 lies exactly halfway between FLT_MAX (0x1.fffffep127) and 2^128; ties-to-even
  // rounds it up to 2^128, which is infinite, so it is refused.
  EXPECT_FALSE(nearest_finite_float(0x1.ffffffp127));
  EXPECT_FALSE(nearest_finite_float(1e300));
  // Overflow is refused on the negative side as well; infinity and NaN in any form give an empty
  // result.
  EXPECT_FALSE(nearest_finite_float(-1e39));
  EXPECT_FALSE(nearest_finite_float(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(nearest_finite_float(std::nan("")));
}

}  // namespace
}  // namespace orvale::config
