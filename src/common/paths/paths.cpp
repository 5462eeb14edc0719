#include "avrel/common/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace avrel::common::paths {
namespace {

std::filesystem::path temporary_folder() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec || tmp.empty()) {
    // The query only fails when TMPDIR and friends name nothing usable.
    return std::filesystem::path("/tmp");
  }
  return tmp;
}

std::filesystem::path roaming(const std::string& profile) {
  return std::filesystem::path(profile) / "AppData" / "Roaming";
}

}  // namespace

std::optional<std::string> non_empty_var(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::filesystem::path data_dir() {
  std::filesystem::path base;
  if (auto appdata = non_empty_var("APPDATA")) {
    base = *appdata;
  } else if (auto profile = non_empty_var("USERPROFILE")) {
    base = roaming(*profile);
  } else if (auto home = non_empty_var("HOME")) {
    base = roaming(*home);
  } else {
    base = temporary_folder();
  }
  return base / DATA_FOLDER_NAME;
}

std::filesystem::path sessions_dir() { return data_dir() / "sessions"; }
std::filesystem::path log_file() { return data_dir() / "avrel-core.log"; }
std::filesystem::path settings_file() { return data_dir() / "settings.conf"; }
std::filesystem::path cache_dir() { return data_dir() / "cache"; }

std::filesystem::path documents_dir() {
  std::filesystem::path base;
  if (auto profile = non_empty_var("USERPROFILE")) {
    base = std::filesystem::path(*profile) / "Documents";
  } else if (auto home = non_empty_var("HOME")) {
    base = std::filesystem::path(*home) / "Documents";
  } else {
    base = temporary_folder();
  }
  return base / DATA_FOLDER_NAME;
}

}  // namespace avrel::common::paths
