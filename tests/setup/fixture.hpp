#pragma once
// A scratch folder per test and environment variables set for one test only.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"

namespace avrel::setup::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("avrel-setup-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using avrel::test::ScopedEnv;

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder that passes the root test: Resources and the Linux program.
inline void make_xplane_root(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "Resources" / "plugins");
  write_file(root / "X-Plane-x86_64", "");
}

inline void make_plugin(const std::filesystem::path& folder, const std::string& version) {
  write_file(folder / "version.json", "{\"version\":\"" + version + "\"}");
  write_file(folder / "lin_x64" / "AvrelATC.xpl", "plugin " + version);
}

}  // namespace avrel::setup::testing
