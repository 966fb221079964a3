// Text forms of the settings' 32-bit floats. Both use the fewest digits that read back as the same
// 32-bit value, taken from the float itself (never widened to double first, which would turn 0.3
// into 0.30000001192092896).
#pragma once

#include <optional>
#include <string>

namespace orvale::config {

// Plain decimal, never an exponent; a whole number ends in ".0" (1.0, 0.3, -0.0, 100000000000000000000.0).
// Non-finite values as TOML writes them: inf, -inf, nan.
std::string float_toml_text(float value);

// The JSON writer's form: plain up to 13 integer digits or down to 0.00000x, else an exponent
// (1.0, 0.3, 1e20, 1.5e-7). Non-finite values are JSON null.
std::string float_json_text(float value);

// The 32-bit float nearest to `value`, or nothing when `value` is not finite or lies outside the
// 32-bit range (it would round to an infinity).
std::optional<float> nearest_finite_float(double value);

}  // namespace orvale::config
