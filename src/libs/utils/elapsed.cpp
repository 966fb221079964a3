/*
 * Formats a duration as two decimals in the largest unit reached, and logs a timed phase's label
 * with that text.
 */
#include "libs/utils/elapsed.h"

#include <cstdint>
#include <cstdio>

#include "libs/log/log.h"

namespace orvale::utils {

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  // A negative duration is shown as 0.00ns.
  const std::uint64_t ns = elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
  std::uint64_t unit = 1;
  const char* suffix = "ns";
  if (ns >= 1'000'000'000) {
    unit = 1'000'000'000;
    suffix = "s";
  } else if (ns >= 1'000'000) {
    unit = 1'000'000;
    suffix = "ms";
  } else if (ns >= 1'000) {
    unit = 1'000;
    suffix = "\u00B5s";
  }
  std::uint64_t whole = ns / unit;
  const std::uint64_t fraction = ns % unit;  // below 10^9, so the products below fit
  std::uint64_t hundredths = fraction * 100 / unit;
  // Rounds half up on the remainder; with ns as the unit there is no fraction to round.
  if ((fraction * 100 % unit) * 2 >= unit && unit > 1) ++hundredths;
  // Carry: 999,996,000 ns gives 999 ms and 99.6 hundredths, which rounds to 100, so the text is
  // 1000.00ms.
  if (hundredths == 100) {
    hundredths = 0;
    ++whole;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%llu.%02llu", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(hundredths));
  return std::string(buffer) + suffix;
}

void log_elapsed(const Timing& timing) {
  // The clock is read and the text is built only when Info is logged.
  if (!log::enabled(log::Level::Info)) return;
  const auto elapsed = std::chrono::steady_clock::now() - timing.start;
  log::info("orvale::libs::utils",
            timing.label + " (" + format_elapsed(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)) + ")");
}

}  // namespace orvale::utils
