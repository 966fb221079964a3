/*
 * Reads the whole answers file on every call and returns the value under one key. A null or empty
 * file name, an unreadable file, text that is not a JSON object, or an absent key all give none. A
 * key present with null still counts as an answer.
 */
#include "shell/facilities/rules/test_answers.h"

#include <fstream>
#include <sstream>
#include <string>

namespace orvale::shell::rules {

std::optional<Json> test_answer(const char* answers_file, std::string_view key) {
  if (!answers_file || !*answers_file) return std::nullopt;
  std::ifstream in(answers_file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off marks bad text as discarded instead of throwing.
  Json all = Json::parse(text.str(), nullptr, false);
  if (all.is_discarded() || !all.is_object()) return std::nullopt;
  auto it = all.find(std::string(key));
  if (it == all.end()) return std::nullopt;
  return *it;
}

}  // namespace orvale::shell::rules
