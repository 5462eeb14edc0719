/*
 * Checks how the setup program's arguments are parsed and what a run prints, returns and changes
 * on disk. Parsing is compared with whole Request values, while runs go through a local helper
 * that captures both output streams as strings. Services holds the effects a test may replace,
 * here the removal of a path and the opening of a window. Tests that uninstall first point the
 * home and local data variables into a scratch folder, because the roots to work on are found
 * through them.
 */
#include <avrel/setup/build_info.hpp>
#include <avrel/setup/command_line.hpp>
#include <avrel/setup/discovery.hpp>
#include <avrel/setup/path_text.hpp>

#include <gtest/gtest.h>

#include <sstream>

#include "fixture.hpp"

namespace avrel::setup {
namespace {

namespace fs = std::filesystem;
using command_line::Request;
using testing::make_plugin;
using testing::make_xplane_root;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// The whole Request is compared, so a flag set by mistake fails like a missing one. The last row
// holds near misses of --update (other case, one dash, a value, no dash, a leading blank), and all
// five are ignored.
TEST(CommandLine, ArgumentsMatchWholeAndExactly) {
  struct Case {
    std::vector<std::string> args;
    Request expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--version"}, {.version = true}},
      {{"--uninstall-plugin", "--version"}, {.version = true, .uninstall = true}},
      {{"--update", "--post-update"}, {.post_update = true, .update = true}},
      {{"--Update", "-update", "--update=1", "update", " --update"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line::parse(c.args), c.expected);
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The default services are the real ones, so an uninstall run deletes folders from disk. Set the
// environment to a scratch folder before calling it that way.
Outcome run(std::vector<std::string> args, const command_line::Services& services = command_line::system_services()) {
  std::ostringstream out, err;
  const int code = command_line::run(args, out, err, services);
  return {code, out.str(), err.str()};
}

class TwoRoots : public ::testing::Test {
 protected:
  // The list names first and bare but leaves out second, which must therefore be found through the
  // home folder.
  void SetUp() override {
    make_xplane_root(first);
    make_xplane_root(second);
    make_xplane_root(bare);
    make_plugin(first_plugin, "2.40.0");
    make_plugin(second_plugin, "2.41.0");
    write_file(bare / "Resources" / "plugins" / "AvrelATC" / "readme.txt", "no marker here");
    write_file(*discovery::install_list_file(), first.string() + "\n" + bare.string() + "\n");
  }
  // Members are built in this order and destroyed in reverse. The paths need dir, and the
  // environment overrides need the paths, so keep dir first and the overrides last.
  ScratchDir dir;
  fs::path home = dir.path() / "home";
  fs::path first = dir.path() / "sims" / "XP12";
  fs::path second = home / "X-Plane 12";
  fs::path bare = dir.path() / "sims" / "XP12-bare";
  fs::path first_plugin = first / "Resources" / "plugins" / "AvrelATC";
  fs::path second_plugin = second / "Resources" / "plugins" / "AvrelATC";
  ScopedEnv no_profile{"USERPROFILE", std::nullopt};
  ScopedEnv set_home{"HOME", home.string()};
  ScopedEnv local_app_data{"LOCALAPPDATA", (dir.path() / "local").string()};
};

TEST_F(TwoRoots, VersionWinsAndRemovesNothing) {
  const Outcome r = run({"--uninstall-plugin", "--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "AvrelATC Setup 2.41.0-beta\n");
  // The surviving folder proves that the uninstall was skipped, although its flag came first.
  EXPECT_TRUE(fs::exists(first_plugin));
}

TEST_F(TwoRoots, UninstallRemovesEveryMarkedPluginInRootOrder) {
  const Outcome r = run({"--uninstall-plugin"});
  EXPECT_EQ(r.code, 0);
  // first comes from the install list and second from the home search, hence this order. The
  // plug-in folder in bare has no version.json and is left alone.
  EXPECT_EQ(r.out, "removed " + first_plugin.string() + "\nremoved " + second_plugin.string() + "\n");
  EXPECT_FALSE(fs::exists(first_plugin));
  EXPECT_FALSE(fs::exists(second_plugin));
  EXPECT_TRUE(fs::exists(bare / "Resources" / "plugins" / "AvrelATC" / "readme.txt"));

  const Outcome again = run({"--uninstall-plugin"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "no AvrelATC plugin found\n");
}

TEST_F(TwoRoots, FailedRemovalIsListedLastAndStillExitsZero) {
  auto services = command_line::system_services();
  // Only first_plugin fails, with a made-up busy error; other paths are really removed.
  services.remove = [&](const fs::path& p) -> std::expected<void, installer::InstallError> {
    if (p == first_plugin) {
      return std::unexpected(installer::InstallError{
          installer::FileFailure{"remove", p, std::make_error_code(std::errc::device_or_resource_busy)}});
    }
    return installer::remove_path(p);
  };
  const Outcome r = run({"--uninstall-plugin"}, services);
  EXPECT_EQ(r.code, 0);
  // first is visited before second, yet its failure is printed after the success.
  EXPECT_EQ(r.out, "removed " + second_plugin.string() + "\ncould not remove " + first_plugin.string() +
                       ": Device or resource busy\n");
  EXPECT_TRUE(fs::exists(first_plugin));
}

TEST(CommandLine, UninstallNamesAFolderOutsideTheCodePageInUtf8) {
  ScratchDir dir;
  ScopedEnv no_profile{"USERPROFILE", std::nullopt};
  ScopedEnv no_home{"HOME", (dir.path() / "home").string()};
  ScopedEnv local_app_data{"LOCALAPPDATA", (dir.path() / "local").string()};
  // path::string() can convert to a narrow code page on Windows, so the list and the expected
  // output both use path_text for this name.
  const fs::path root = dir.path() / fs::path(u8"José Ñandú ✈") / "X-Plane 12";
  const fs::path plugin = root / "Resources" / "plugins" / "AvrelATC";
  make_xplane_root(root);
  make_plugin(plugin, "2.40.0");
  write_file(*discovery::install_list_file(), path_text(root) + "\n");
  const Outcome r = run({"--uninstall-plugin"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "removed " + path_text(plugin) + "\n");
  EXPECT_FALSE(fs::exists(plugin));
}

TEST(CommandLine, WindowRequestsOpenTheWindowWithTheirFlags) {
  struct Case {
    std::vector<std::string> args;
    bool post_update;
    bool update;
  };
  const Case cases[] = {{{}, false, false}, {{"--update"}, false, true}, {{"--post-update", "--update"}, true, true}};
  for (const Case& c : cases) {
    std::vector<std::pair<bool, bool>> opened;
    auto services = command_line::system_services();
    // The 7 shows that the window's result becomes the exit code. Comparing the whole list below
    // also proves that the window opened exactly once.
    services.open_window = [&](bool post_update, bool update) {
      opened.emplace_back(post_update, update);
      return 7;
    };
    const Outcome r = run(c.args, services);
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(r.out.empty() && r.err.empty());
    EXPECT_EQ(opened, (std::vector<std::pair<bool, bool>>{{c.post_update, c.update}}));
  }
  // Without a window to open the run fails in one sentence, not as if a window had run.
  const Outcome r = run({"--update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "AvrelATC Setup could not open its window: no window was given to this run.\n");
}

TEST(BuildInfo, PlatformNameOfThisBuild) {
#ifdef _WIN32
  EXPECT_EQ(PLATFORM_NAME, "windows");
#else
  EXPECT_EQ(PLATFORM_NAME, "linux");
#endif
  // Built from OWN_VERSION, so it follows a version change, while VersionWinsAndRemovesNothing
  // spells the printed version out.
  EXPECT_EQ(USER_AGENT, std::string("AvrelATC-Setup/") + std::string(OWN_VERSION));
}

}  // namespace
}  // namespace avrel::setup
