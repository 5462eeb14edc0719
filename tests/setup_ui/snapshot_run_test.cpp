// The real program under Xvfb in snapshot mode: it must exit 0 leaving the
// eight pages as PNG files that pngcheck accepts and Python's zlib decodes to
// the window's pixels, in the window's layout.
#include <gtest/gtest.h>

#include "../support/linux_peer.hpp"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}
#endif

TEST(SnapshotRun, EightPagesUnderXvfb) {
#if defined(_WIN32)
  // The Windows program's pages are taken under Wine by scripts/windows-setup-snapshots.
  AVREL_NEEDS_LINUX_PEER("xvfb-run");
#elif !defined(AVREL_SETUP_PROGRAM)
  GTEST_SKIP() << "the program is not part of this build";
#else
  for (const char* tool : {"xvfb-run", "pngcheck", "python3"}) {
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::random_device rd;
  const fs::path scratch = fs::temp_directory_path() / ("avrel-snapshot-" + std::to_string(rd()));
  const fs::path shots = scratch / "shots" / "new";
  fs::create_directories(scratch / "home");
  // The system's GL and X libraries keep allocations to the end; a sanitized
  // build of the program is judged on its files, not on their leaks.
  const std::string run = "timeout 300 xvfb-run -a env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS"
                          " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" HOME=" +
                          quoted(scratch / "home") + " APPDATA=" + quoted(scratch / "appdata") +
                          " AVREL_SETUP_SNAPSHOT=" + quoted(shots) + " " + quoted(AVREL_SETUP_PROGRAM) +
                          " > /dev/null 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(shots)) files += entry.path().extension() == ".png" ? 1 : 0;
  EXPECT_EQ(files, 8u);
  EXPECT_EQ(std::system(("pngcheck -q " + quoted(shots) + "/*.png").c_str()), 0);
  const fs::path checker = fs::path(AVREL_SETUP_UI_TEST_DIR) / "check_snapshots.py";
  EXPECT_EQ(std::system(("python3 " + quoted(checker) + " " + quoted(shots)).c_str()), 0);
  std::error_code ec;
  fs::remove_all(scratch, ec);
#endif
}

}  // namespace
