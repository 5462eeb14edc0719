#pragma once
// A scratch folder per test and environment variables set for one test only.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/links.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace avrel::setup::testing {

// Named for the setup tests, so that a folder left behind says whose it is.
struct ScratchDir : avrel::test::TempDir {
  ScratchDir() : TempDir("avrel-setup-test") {}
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

// Whether this system lets a test make symbolic links: Wine does not.
using avrel::test::links_work;

#define AVREL_NEEDS_LINKS(scratch) \
  if (!::avrel::setup::testing::links_work(scratch)) GTEST_SKIP() << "needs symbolic links, which this system cannot make"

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
