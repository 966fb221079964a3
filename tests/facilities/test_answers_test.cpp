// The automation tests' answers file, read at each use.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "shell/facilities/rules/test_answers.h"

namespace orvale::shell::rules {
namespace {

namespace fs = std::filesystem;

// The file name carries the process id so parallel runs do not share it, and the file is rewritten
// between calls to show that test_answer reads it afresh each time.
TEST(TestAnswers, ReadFromTheNamedFileAtEachUse) {
  fs::path file = fs::temp_directory_path() / ("orvale-answers-" + std::to_string(::getpid()) + ".json");
  { std::ofstream(file) << R"({"menu": "Copy", "message": false})"; }
  EXPECT_EQ(test_answer(file.c_str(), "menu"), Json("Copy"));
  EXPECT_EQ(test_answer(file.c_str(), "message"), Json(false));
  EXPECT_EQ(test_answer(file.c_str(), "open"), std::nullopt);
  { std::ofstream(file) << R"({"open": null})"; }
  // A JSON null is an answer, an empty Json, which is distinct from the nullopt given for an
  // absent key.
  EXPECT_EQ(test_answer(file.c_str(), "open"), Json());
  { std::ofstream(file) << "not json"; }
  EXPECT_EQ(test_answer(file.c_str(), "menu"), std::nullopt);
  EXPECT_EQ(test_answer(nullptr, "menu"), std::nullopt);
  EXPECT_EQ(test_answer("/nonexistent/answers.json", "menu"), std::nullopt);
  fs::remove(file);
}

}  // namespace
}  // namespace orvale::shell::rules
