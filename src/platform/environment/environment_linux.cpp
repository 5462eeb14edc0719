/*
 * Reads and changes the process environment through the C library and takes the command line from
 * /proc. Text passes through as raw bytes, with no check or conversion of its encoding.
 * path_variable builds on variable and treats an empty value as unset, which variable itself does
 * not.
 */
#include "avrel/platform/environment.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace avrel::platform::environment {

std::optional<std::string> variable(std::string_view name) {
  // getenv needs a terminating zero, which a string_view does not promise.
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

// The kernel keeps the arguments as they were given, each ended by a zero byte.
std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    // Empty arguments survive: a, zero, zero, b, zero gives "a", "" and "b".
    std::size_t end = all.find('\0', start);
    // A last argument without its zero byte is still kept.
    if (end == std::string::npos) end = all.size();
    out.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return out;
}

bool set_variable(std::string_view name, std::string_view value) {
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

void unset_variable(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace avrel::platform::environment
