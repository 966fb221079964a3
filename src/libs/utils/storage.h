// Where Orvale keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace orvale::utils {

// The roaming application-data folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (the account's home folder when HOME is unset or empty). Nothing when no home
// folder is known. Neither created nor checked.
std::optional<std::filesystem::path> roaming_dir();

// The storage folder: the roaming folder joined with "orvale". Holds config.toml, orvale.db and
// orvale.log. Neither created nor checked. Start-up resolves the roaming folder first and stops
// there when it is unknown; should it still be unknown here, the process ends with "Get config dir".
std::filesystem::path get_storage_dir();

}  // namespace orvale::utils
