#pragma once
// Test support: a fresh, empty folder under the system's temporary folder,
// removed with everything in it when the test is done.

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::test {

class TempDir {
 public:
  // The folder's name starts with `prefix`; the path is empty when no folder
  // could be made.
  explicit TempDir(std::string_view prefix = "avrel-test") {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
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
