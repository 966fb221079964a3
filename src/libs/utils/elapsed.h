// Timing of long phases, written to the log as "<label> (<elapsed>)".
#pragma once

#include <chrono>
#include <string>

namespace orvale::utils {

// One timed phase: its label and the instant it began, on the monotonic clock.
struct Timing {
  std::string label;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Elapsed time as the log shows it: the largest unit of s, ms, µs and ns of which at least one whole
// has passed (ns below that), two decimals rounded half up, the unit kept when rounding carries:
// 1.24s, 1000.00ms, 12.50µs, 7.00ns.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// Writes "<label> (<elapsed since start>)" at level Info with target orvale::libs::utils.
void log_elapsed(const Timing& timing);

}  // namespace orvale::utils
