// The facilities' argument and refusal rules, without a display.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/facilities/rules.h"

namespace orvale::shell::rules {
namespace {

namespace fs = std::filesystem;

}  // namespace
}  // namespace orvale::shell::rules
