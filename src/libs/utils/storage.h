// Where Orvale keeps its files: the roaming application-data folder and the storage folder in it.
// Start-up, the settings, the library database, the log file and the window-state file all find
// their folder here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvale::utils {

// The storage folder's name in the roaming folder, and the name an older version used for it.
inline constexpr std::string_view STORAGE_FOLDER_NAME = "orvale";
inline constexpr std::string_view LEGACY_FOLDER_NAME = "pellory";

// What stands in for the home folder when HOME does not give an absolute path.
enum class MissingHome {
  NoFolder,     // there is no roaming folder
  AccountHome,  // the account's home folder from the user database
};

// The roaming application-data folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when HOME is an absolute path, else as `missing` says. Neither created nor checked.
std::optional<std::filesystem::path> roaming_dir(const char* xdg_config_home, const char* home,
                                                 MissingHome missing = MissingHome::NoFolder);

// This process's roaming folder, from its environment. Start-up asks first, with NoFolder, and
// stops when there is none; `get_storage_dir` asks later with AccountHome.
std::optional<std::filesystem::path> roaming_dir_from_environment(MissingHome missing);
inline std::optional<std::filesystem::path> roaming_dir() {
  return roaming_dir_from_environment(MissingHome::AccountHome);
}

// The storage folder: the roaming folder joined with "orvale". Holds config.toml, orvale.db and
// orvale.log. Neither created nor checked. Start-up resolves the roaming folder first and stops
// there when it is unknown; should it still be unknown here, the process ends with "Get config dir".
std::filesystem::path get_storage_dir();

}  // namespace orvale::utils
