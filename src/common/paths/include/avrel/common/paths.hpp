#pragma once
// Where the programs keep their per-user files. Both the core and the setup
// program meet in one folder "AvrelATC" under the user's roaming application
// data. These functions only compute paths: they never touch the file system,
// never create a folder and never fail. Nothing is cached; every call reads
// the environment afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::common::paths {

inline constexpr std::string_view DATA_FOLDER_NAME = "AvrelATC";

// The per-user data folder: APPDATA, else USERPROFILE/AppData/Roaming, else
// HOME/AppData/Roaming, else the temporary folder; then "AvrelATC".
std::filesystem::path data_dir();

std::filesystem::path sessions_dir();   // data_dir / "sessions"
std::filesystem::path log_file();       // data_dir / "avrel-core.log"
std::filesystem::path settings_file();  // data_dir / "settings.conf"
std::filesystem::path cache_dir();      // data_dir / "cache"

// The folder the user is meant to find and edit: USERPROFILE/Documents, else
// HOME/Documents, else the temporary folder; then "AvrelATC".
std::filesystem::path documents_dir();

// The variable's value when it is set and not empty; none otherwise.
std::optional<std::string> non_empty_var(std::string_view name);

}  // namespace avrel::common::paths
