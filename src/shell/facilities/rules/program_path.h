// The path a restart starts the program from. It is worked out once, at start-up: once an upgrade has
// replaced the program file, the running image's own link (/proc/self/exe) names a deleted file
// ("…/orvale (deleted)"), while the path the program was started from names the new version.
#pragma once

#include <string>
#include <string_view>

#include "libs/utils/file_identity.h"

namespace orvale::shell::rules {

using utils::FileIdentity;

// The path by which `argv0` started the program file `running`, found as the system found it: an
// argv0 with a slash names the file itself, relative to `cwd`; a bare name is looked up in the
// folders of `search_path` (PATH: colon-separated, an empty entry is the working folder), first to
// last, and the first executable file of that name that is `running` wins. Links are kept as they are
// (an upgrade may point a link at a new file). Empty when argv0 leads to no such file: whoever started
// the program gave it another name.
std::string program_path_from_argv0(std::string_view argv0, std::string_view cwd, std::string_view search_path,
                                    FileIdentity running);

// This process's program path, for argv[0] as main received it: the path above, else the path of the
// file it runs (/proc/self/exe); empty when neither is known. Call it before anything can replace the
// file.
std::string this_program_path(std::string_view argv0);

}  // namespace orvale::shell::rules
