/*
 * Resolves the roaming folder from XDG_CONFIG_HOME or HOME, or, when asked, from the user database
 * entry of the real user id, and builds the storage folder on it. get_storage_dir aborts when no
 * folder is found.
 */
#include "libs/utils/storage.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvale::utils {
namespace {

// A null pointer, as getenv gives for an unset variable, and any relative path both count as not
// absolute.
bool is_absolute(const char* path) { return path && path[0] == '/'; }

std::optional<std::filesystem::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when it sets no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A missing entry gives a zero return with result null; that and an error both give no folder.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      is_absolute(result->pw_dir))
    return std::filesystem::path(result->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_dir(const char* xdg_config_home, const char* home, MissingHome missing) {
  if (is_absolute(xdg_config_home)) return std::filesystem::path(xdg_config_home);
  std::optional<std::filesystem::path> home_folder;
  if (is_absolute(home))
    home_folder = std::filesystem::path(home);
  else if (missing == MissingHome::AccountHome)
    home_folder = account_home();
  if (!home_folder) return std::nullopt;
  return *home_folder / ".config";
}

std::optional<std::filesystem::path> roaming_dir_from_environment(MissingHome missing) {
  return roaming_dir(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), missing);
}

std::filesystem::path get_storage_dir() {
  auto roaming = roaming_dir();
  if (!roaming) {
    std::fputs("Get config dir\n", stderr);
    std::abort();
  }
  return *roaming / STORAGE_FOLDER_NAME;
}

}  // namespace orvale::utils
