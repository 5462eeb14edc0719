// Opening the setup program named by the run folder's setup-path file, plainly
// or with --update, with a small script standing in for the setup program.

#include "process_helpers.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/windows.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using testing::EnvVar;
using testing::ScratchDir;
using testing::wait_until;

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class Opener : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  EnvVar appdata{"APPDATA", dir / "appdata"};
  std::string run = dir / "appdata/AvrelATC";
  std::string program = dir / "setup bin/avrelatc-setup";  // a space in the path is no trouble without a shell
  std::string record = dir / "opened";

  void SetUp() override {
    host.reset();
    fs::create_directories(run);
    fs::create_directories(fs::path(program).parent_path());
    std::ofstream(program) << "#!/bin/sh\necho \"args:$*\" >> '" << record << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  void write_setup_path(const std::string& text) { std::ofstream(run + "/setup-path", std::ios::binary) << text; }
};

TEST_F(Opener, OpensTheNamedProgramWithOrWithoutUpdate) {
  write_setup_path(program + "\r\n   \nignored second line");
  host::open_setup_program(false);
  host::open_setup_program(true);
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 2; })) << "the setup program was not started twice";
  auto got = lines_of(record);
  std::sort(got.begin(), got.end());  // the two may finish in either order
  EXPECT_EQ(got, (std::vector<std::string>{"args:", "args:--update"}));
  const auto log = host.log_texts();
  EXPECT_EQ(log, (std::vector<std::string>{"setup: opened " + program, "setup: opened " + program + " --update"}));
}

TEST_F(Opener, AMissingOrStaleSetupPathOnlyLogsWhereToGetIt) {
  const std::string not_installed =
      "setup: AvrelATC Setup is not installed where the plugin can find it - download it from https://avrelatc.app";
  struct Case {
    std::optional<std::string> setup_path;
    std::vector<std::string> expected;
  };
  const std::string folder = dir / "setup bin";
  const Case cases[] = {
      {std::nullopt, {not_installed}},
      {"   \n", {not_installed}},
      {folder, {"setup: " + run + "/setup-path names " + folder + ", which is not there", not_installed}},
      {dir / "gone/avrelatc-setup",
       {"setup: " + run + "/setup-path names " + (dir / "gone/avrelatc-setup") + ", which is not there", not_installed}},
  };
  for (const Case& c : cases) {
    fs::remove(run + "/setup-path");
    if (c.setup_path) write_setup_path(*c.setup_path);
    host.clear_log();
    host::open_setup_program(false);
    EXPECT_EQ(host.log_texts(), c.expected) << c.setup_path.value_or("(no file)");
  }
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(Opener, APathThatCannotBeStartedIsReported) {
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  write_setup_path(program);
  host::open_setup_program(false);
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"setup: could not open " + program + " (posix_spawn 13)"});
}

TEST_F(Opener, TheMenuAndThePanelOpenItOnAThreadOfItsOwn) {
  write_setup_path(program);
  testing::RecordingLink link;
  Windows windows(&link);
  windows.open_setup(true);  // the update notice and "Update AvrelATC..."
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 1; }));
  windows.open_setup(false);  // "Open AvrelATC Setup..." and the panel
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 2; }));
  EXPECT_EQ(lines_of(record), (std::vector<std::string>{"args:--update", "args:"}));
}

}  // namespace
}  // namespace avrel::plugin
