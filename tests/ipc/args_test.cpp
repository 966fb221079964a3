/*
 * Checks the exact refusal text that `Args` produces when a command's arguments fail to read. Each
 * case pairs a JSON argument object with a read of one key, and `refusal` turns the outcome into a
 * comparable string. Every refusal starts with "invalid args `key` for command `cmd`:" and then
 * gives the cause.
 */
#include "libs/ipc/args.h"

#include <gtest/gtest.h>

namespace orvale::ipc {
namespace {

// Builds `Args` for a command named "cmd", runs the given read, and returns the `InvalidArgs`
// message or "accepted" when nothing was thrown; any other exception escapes and fails the test.
std::string refusal(const Json& args, auto read) {
  try {
    read(Args(args, "cmd"));
  } catch (const InvalidArgs& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ArgsTest, RefusalTexts) {
  struct Case {
    Json args;
    std::function<void(const Args&)> read;
    std::string expected;
  };
  // Numbers outside u32 (-1 and 4294967296) are reported as "invalid value", but a fraction such
  // as 1.5 is "invalid type". A null is refused for a required string and accepted by `optional`.
  // For a sequence, a bad element is reported with the element's own type.
  const std::vector<Case> cases = {
      {Json::object(), [](const Args& a) { (void)a.required<std::string>("id"); },
       "invalid args `id` for command `cmd`: command cmd missing required key id"},
      {Json{{"id", 5}}, [](const Args& a) { (void)a.required<std::string>("id"); },
       "invalid args `id` for command `cmd`: invalid type: integer `5`, expected a string"},
      {Json{{"id", nullptr}}, [](const Args& a) { (void)a.required<std::string>("id"); },
       "invalid args `id` for command `cmd`: invalid type: null, expected a string"},
      {Json{{"n", -1}}, [](const Args& a) { (void)a.required<std::uint32_t>("n"); },
       "invalid args `n` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {Json{{"n", 4294967296ULL}}, [](const Args& a) { (void)a.required<std::uint32_t>("n"); },
       "invalid args `n` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {Json{{"n", 1.5}}, [](const Args& a) { (void)a.required<std::uint32_t>("n"); },
       "invalid args `n` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
      {Json{{"ids", "x"}}, [](const Args& a) { (void)a.required<std::vector<std::string>>("ids"); },
       "invalid args `ids` for command `cmd`: invalid type: string \"x\", expected a sequence"},
      {Json{{"ids", {"a", 1}}}, [](const Args& a) { (void)a.required<std::vector<std::string>>("ids"); },
       "invalid args `ids` for command `cmd`: invalid type: integer `1`, expected a string"},
      {Json{{"o", nullptr}}, [](const Args& a) { (void)a.optional<std::string>("o"); }, "accepted"},
      {Json{{"b", "true"}}, [](const Args& a) { (void)a.required<bool>("b"); },
       "invalid args `b` for command `cmd`: invalid type: string \"true\", expected a boolean"},
  };
  // The argument dump is streamed into a failing check so it shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args, c.read), c.expected) << c.args.dump();
}

}  // namespace
}  // namespace orvale::ipc
