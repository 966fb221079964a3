#include "shell/facilities/rules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "libs/utils/text.h"
#include "shell/core/app_context.h"

namespace orvale::shell::rules {
namespace fs = std::filesystem;

std::optional<Json> test_answer(const char* answers_file, std::string_view key) {
  if (!answers_file || !*answers_file) return std::nullopt;
  std::ifstream in(answers_file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json all = Json::parse(text.str(), nullptr, false);
  if (all.is_discarded() || !all.is_object()) return std::nullopt;
  auto it = all.find(std::string(key));
  if (it == all.end()) return std::nullopt;
  return *it;
}

}  // namespace orvale::shell::rules
