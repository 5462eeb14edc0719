#include "avrel/platform/environment.hpp"

#include <cstdlib>
#include <system_error>

namespace avrel::platform::environment {

std::optional<std::string> variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> path_variable(std::string_view name) {
  auto value = variable(name);
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::filesystem::path temporary_folder() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec || tmp.empty()) {
    // The query only fails when TMPDIR and friends name nothing usable.
    return std::filesystem::path("/tmp");
  }
  return tmp;
}

}  // namespace avrel::platform::environment
