#pragma once
// Test support: a fresh, empty folder under the system's temporary folder,
// removed with everything in it when the test is done.

#ifndef _WIN32
#include <stdlib.h>  // mkdtemp
#endif

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::test {

class TempDir {
 public:
  // The folder's name starts with `prefix`; the path is empty when no folder
  // could be made.
  explicit TempDir(std::string_view prefix = "avrel-test") {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when this call created the folder.
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && !ec && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / (std::string(prefix) + "-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
#else
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
#endif
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace avrel::test
