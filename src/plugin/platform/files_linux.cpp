#include "platform/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace avrel::plugin::platform {

std::string user_data_folder() {
  auto non_empty = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
  };
  std::string base = non_empty("APPDATA");
  if (base.empty()) {
    for (const char* profile : {"USERPROFILE", "HOME"}) {
      std::string p = non_empty(profile);
      if (!p.empty()) {
        base = p + "/AppData/Roaming";
        break;
      }
    }
  }
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) {
      base = "/tmp";
    }
  }
  return base;
}

bool ensure_folder(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  std::error_code ec;
  const bool made = std::filesystem::create_directories(path, ec);
  if (!ec) {
    // The folder holds the token file, the settings and the log: its owner's
    // alone, as the core makes it. One already there keeps what it has.
    if (made) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   ec);
    }
    return true;
  }
  return std::filesystem::exists(path, ec);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void delete_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::string read_first_line(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::string line;
  std::getline(in, line, '\n');
  return line;
}

std::FILE* open_for_append(const std::string& path) { return std::fopen(path.c_str(), "a"); }

std::tm utc_time(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

bool environment_variable(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  value = v;
  return true;
}

}  // namespace avrel::plugin::platform
