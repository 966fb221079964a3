/*
 * Gives a test's scripted answer for a popup or dialog key, but only when the automation switch is
 * on.
 */
#include "shell/facilities/automation_answer.h"

#include <cstdlib>

#include "shell/facilities/rules/test_answers.h"
#include "shell/shell.h"

namespace orvale::shell {

std::optional<Json> automation_answer(std::string_view key) {
  if (!Shell::current().options().automation) return std::nullopt;
  return rules::test_answer(std::getenv("ORVALE_TEST_ANSWERS"), key);
}

}  // namespace orvale::shell
