#include "avrel/common/paths.hpp"

#include <avrel/platform/environment.hpp>

namespace avrel::common::paths {
namespace {

namespace env = avrel::platform::environment;

std::filesystem::path roaming(const std::filesystem::path& profile) { return profile / "AppData" / "Roaming"; }

}  // namespace

std::optional<std::string> non_empty_var(std::string_view name) {
  auto value = env::variable(name);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return value;
}

std::filesystem::path data_dir() {
  std::filesystem::path base;
  if (auto appdata = env::path_variable("APPDATA")) {
    base = *appdata;
  } else if (auto profile = env::path_variable("USERPROFILE")) {
    base = roaming(*profile);
  } else if (auto home = env::path_variable("HOME")) {
    base = roaming(*home);
  } else {
    base = env::temporary_folder();
  }
  return base / DATA_FOLDER_NAME;
}

std::filesystem::path sessions_dir() { return data_dir() / "sessions"; }
std::filesystem::path log_file() { return data_dir() / "avrel-core.log"; }
std::filesystem::path settings_file() { return data_dir() / "settings.conf"; }
std::filesystem::path cache_dir() { return data_dir() / "cache"; }

std::filesystem::path documents_dir() {
  std::filesystem::path base;
  if (auto profile = env::path_variable("USERPROFILE")) {
    base = *profile / "Documents";
  } else if (auto home = env::path_variable("HOME")) {
    base = *home / "Documents";
  } else {
    base = env::temporary_folder();
  }
  return base / DATA_FOLDER_NAME;
}

}  // namespace avrel::common::paths
