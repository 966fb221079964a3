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

}  // namespace orvale::shell::rules
