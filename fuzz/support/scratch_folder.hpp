#pragma once
// A fuzz target's scratch folder: one per process in the temporary folder,
// made on first use and removed when the process exits (libFuzzer ends a
// timed run with exit), so runs leave nothing behind.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "avrel/platform/file_io.hpp"

namespace avrel::fuzz {

inline const std::filesystem::path& scratch_folder(std::string_view name) {
  struct Folder {
    std::filesystem::path path;
    explicit Folder(std::string_view n)
        : path(std::filesystem::temp_directory_path() /
               (std::string(n) + "-" + std::to_string(avrel::platform::file_io::process_id()))) {
      std::filesystem::create_directories(path);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder(name);
  return folder.path;
}

}  // namespace avrel::fuzz
