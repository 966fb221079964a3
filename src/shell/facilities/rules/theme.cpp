/*
 * Chooses the effective theme by precedence: a theme fixed on the window first, then the portal's
 * colour scheme, then the GTK preference. ThemeTracker reports the result only when it differs
 * from the last one it reported.
 */
#include "shell/facilities/rules/theme.h"

namespace orvale::shell::rules {

std::string effective_theme(const ThemeInputs& in) {
  if (in.fixed && (*in.fixed == "dark" || *in.fixed == "light")) return *in.fixed;
  // Portal value 0, or any other unknown number, falls through to the GTK preference.
  if (in.portal && *in.portal == 1) return "dark";
  if (in.portal && *in.portal == 2) return "light";
  return in.gtk_prefer_dark ? "dark" : "light";
}

std::optional<std::string> ThemeTracker::update(const ThemeInputs& inputs) {
  std::string now = effective_theme(inputs);
  // Nothing is remembered before the first call, so the first update always reports.
  if (last_ && *last_ == now) return std::nullopt;
  last_ = now;
  return now;
}

Result<std::optional<std::string>> theme_argument(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (value.is_string() && (value == "dark" || value == "light"))
    return std::optional<std::string>(value.get<std::string>());
  // A value that is not a string is shown in the error as its JSON text.
  return AppError::host("unknown variant `" + (value.is_string() ? value.get<std::string>() : dump_json(value)) +
                        "`, expected `light` or `dark`");
}

}  // namespace orvale::shell::rules
