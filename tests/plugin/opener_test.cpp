// Opening the setup program named by the run folder's setup-path file, plainly
// or with --update, with a small script standing in for the setup program (on
// Windows a copy of the stand-in core, opened through the shell, in the user's
// one run folder, whose setup-path is put back afterwards).

#include "process_helpers.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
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

// The arguments of each start the stand-in recorded, in order.
std::vector<std::string> opened_args(const std::string& record) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(record)) {
#ifdef _WIN32
    const auto at = line.find(" args=");
    out.push_back(at == std::string::npos ? line : line.substr(at + 6));
#else
    out.push_back(line.starts_with("args:") ? line.substr(5) : line);
#endif
  }
  return out;
}

class Opener : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  std::string record = dir / "opened";
#ifdef _WIN32
  std::string run = host::run_folder();
  std::string setup_path = run + "\\setup-path";
  std::string program = (dir.path() / "setup bin" / "avrelatc-setup.exe").string();
  EnvVar stub_record{"AVREL_STUB_RECORD", record};
  EnvVar stub_mode{"AVREL_STUB_MODE", "exit"};
  std::optional<std::string> saved;
#else
  EnvVar appdata{"APPDATA", dir / "appdata"};
  std::string run = dir / "appdata/AvrelATC";
  std::string setup_path = run + "/setup-path";
  std::string program = dir / "setup bin/avrelatc-setup";  // a space in the path is no trouble without a shell
#endif

  void SetUp() override {
    host.reset();
    fs::create_directories(run);
    fs::create_directories(fs::path(program).parent_path());
#ifdef _WIN32
    if (fs::exists(setup_path)) saved = lines_of(setup_path).empty() ? "" : lines_of(setup_path).front();
    fs::copy_file(AVREL_STUB_CORE, program);
#else
    std::ofstream(program) << "#!/bin/sh\necho \"args:$*\" >> '" << record << "'\n";
    fs::permissions(program, fs::perms::owner_all);
#endif
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(setup_path, ignored);
#ifdef _WIN32
    if (saved) std::ofstream(setup_path, std::ios::binary) << *saved;
#endif
  }
  void write_setup_path(const std::string& text) { std::ofstream(setup_path, std::ios::binary) << text; }
};

TEST_F(Opener, OpensTheNamedProgramWithOrWithoutUpdate) {
  write_setup_path(program + "\r\n   \nignored second line");
  host::open_setup_program(false);
  host::open_setup_program(true);
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 2; })) << "the setup program was not started twice";
  auto got = opened_args(record);
  std::sort(got.begin(), got.end());  // the two may finish in either order
  EXPECT_EQ(got, (std::vector<std::string>{"", "--update"}));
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
  const std::string folder = (dir.path() / "setup bin").string();
  const std::string gone = (dir.path() / "gone" / "avrelatc-setup").string();
  const Case cases[] = {
      {std::nullopt, {not_installed}},
      {"   \n", {not_installed}},
      {folder, {"setup: " + run + "/setup-path names " + folder + ", which is not there", not_installed}},
      {gone, {"setup: " + run + "/setup-path names " + gone + ", which is not there", not_installed}},
  };
  for (const Case& c : cases) {
    fs::remove(setup_path);
    if (c.setup_path) write_setup_path(*c.setup_path);
    host.clear_log();
    host::open_setup_program(false);
    EXPECT_EQ(host.log_texts(), c.expected) << c.setup_path.value_or("(no file)");
  }
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(Opener, APathThatCannotBeStartedIsReported) {
#ifdef _WIN32
  // A file no program opens: the shell has no association for it (SE_ERR_NOASSOC).
  const std::string nothing_opens = (dir.path() / "setup bin" / "avrelatc-setup.no-program").string();
  std::ofstream(nothing_opens) << "data";
  write_setup_path(nothing_opens);
  host::open_setup_program(false);
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"setup: could not open " + nothing_opens + " (ShellExecute 31)"});
#else
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  write_setup_path(program);
  host::open_setup_program(false);
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"setup: could not open " + program + " (posix_spawn 13)"});
#endif
}

TEST_F(Opener, TheMenuAndThePanelOpenItOnAThreadOfItsOwn) {
  write_setup_path(program);
  testing::RecordingLink link;
  Windows windows(&link);
  windows.open_setup(true);  // the update notice and "Update AvrelATC..."
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 1; }));
  windows.open_setup(false);  // "Open AvrelATC Setup..." and the panel
  ASSERT_TRUE(wait_until([&] { return lines_of(record).size() == 2; }));
  EXPECT_EQ(opened_args(record), (std::vector<std::string>{"--update", ""}));
}

}  // namespace
}  // namespace avrel::plugin
