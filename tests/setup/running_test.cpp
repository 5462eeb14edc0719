// The running check against a real process named X-Plane.exe (the stand-in
// beside this program): install and removal are refused while it runs and
// allowed once it has ended. On Windows the check goes through tasklist (the
// stand-in beside this program, named to the check, since Wine's prints nothing).
#include <avrel/platform/desktop.hpp>
#include <avrel/setup/discovery.hpp>
#include <avrel/setup/installer.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/run_program.hpp"
#include "fixture.hpp"

namespace avrel::setup {
namespace {

namespace fs = std::filesystem;
using testing::make_plugin;
using testing::make_xplane_root;
using testing::ScratchDir;
using testing::write_file;

// The setup program's running check. On Windows it runs the system folder's
// tasklist; under Wine that one prints nothing, so the stand-in beside this
// program answers in its place.
bool running() {
#ifdef _WIN32
  return discovery::is_xplane_running(avrel::test::beside_this_program("tasklist"));
#else
  return discovery::is_xplane_running();
#endif
}

// A deadline only a hang reaches: the answer changes within a second or two.
bool running_becomes(bool wanted) {
  for (int i = 0; i < 600; ++i) {
    if (running() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

fs::path xplane_standin() {
#ifdef _WIN32
  return avrel::test::beside_this_program("X-Plane");
#else
  return avrel::test::beside_this_program("X-Plane.exe");
#endif
}

#ifdef _WIN32
// Linux starts X-Plane-x86_64 instead (discovery_test).
TEST(StartXPlane, RunsTheRootsXPlaneExeFromTheRoot) {
  ScratchDir dir;
  const fs::path root = dir.path() / "X-Plane 12 (Steam)";
  make_xplane_root(root);
  fs::copy_file(xplane_standin(), root / "X-Plane.exe");
  ASSERT_TRUE(discovery::start_xplane(root).has_value());
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = fs::exists(root / "started");
  }
  ASSERT_TRUE(started);
  const std::u8string expected = fs::canonical(root).u8string();
  EXPECT_EQ(testing::read_file(root / "started"), std::string(expected.begin(), expected.end()));
  // No such root: the system's refusal (of the program or of its working folder).
  EXPECT_FALSE(discovery::start_xplane(dir.path() / "not-a-root").has_value());
}
#endif

TEST(RunningCheck, AProcessNamedXPlaneExeHoldsInstallAndRemovalUntilItEnds) {
  const fs::path standin = xplane_standin();
  ASSERT_TRUE(fs::exists(standin)) << standin;
  // The check is machine-wide: another program's stand-in (another tree's run
  // of this case) is waited out rather than taken for this one's.
  ASSERT_TRUE(running_becomes(false)) << "a process named X-Plane.exe runs on this machine and does not end";

  ScratchDir dir;
  const fs::path root = dir.path() / "X-Plane 12";
  const fs::path payload = dir.path() / "payload" / "AvrelATC";
  make_xplane_root(root);
  make_plugin(payload, "2.41.0");
  const fs::path stop = dir.path() / "stop";
  const std::u8string stop_text = stop.u8string();
  const std::string args[] = {std::string(stop_text.begin(), stop_text.end())};
  ASSERT_TRUE(platform::desktop::start_detached(standin, args).has_value());
  ASSERT_TRUE(running_becomes(true));

  const auto install = installer::install_plugin(root, payload, running());
  ASSERT_FALSE(install.has_value());
  EXPECT_TRUE(std::holds_alternative<installer::XPlaneRunning>(install.error()));
  EXPECT_FALSE(fs::exists(installer::plugin_folder(root)));

  write_file(stop, "");
  ASSERT_TRUE(running_becomes(false));
  ASSERT_TRUE(installer::install_plugin(root, payload, running()).has_value());
  EXPECT_TRUE(fs::exists(installer::plugin_folder(root) / "version.json"));

  // Running again: the installed plug-in stays; ended: it goes.
  fs::remove(stop);
  ASSERT_TRUE(platform::desktop::start_detached(standin, args).has_value());
  ASSERT_TRUE(running_becomes(true));
  const auto removal = installer::uninstall_plugin(root, running());
  ASSERT_FALSE(removal.has_value());
  EXPECT_TRUE(std::holds_alternative<installer::XPlaneRunning>(removal.error()));
  EXPECT_TRUE(fs::exists(installer::plugin_folder(root) / "version.json"));

  write_file(stop, "");
  ASSERT_TRUE(running_becomes(false));
  ASSERT_TRUE(installer::uninstall_plugin(root, running()).has_value());
  EXPECT_FALSE(fs::exists(installer::plugin_folder(root)));
}

}  // namespace
}  // namespace avrel::setup
