// The core process as the plug-in starts, watches and ends it, with a stub
// core standing in for AvrelCore: where the program is found, the token file,
// the command line, the process group, the waits at stop and the run files.
// The relaunch back-off is checked as plain arithmetic. On Windows the stand-in
// is the Windows stub core, the run folder the user's known folder, and the
// checks of descriptors, modes and process groups are Linux's own.

#include "log_lines.hpp"
#include "process_helpers.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/sidecar.hpp>
#include <avrel/plugin/supervisor.hpp>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using testing::EnvVar;
using testing::read_stub_record;
using testing::ScratchDir;
using testing::wait_until;

namespace fs = std::filesystem;

using testing::has_line;

#ifdef _WIN32
constexpr const char* CORE_IN_PLUGIN = "Resources/win/AvrelCore.exe";
constexpr const char* NOT_FOUND = "AvrelCore.exe not found";
// The relative path in the system's own separators.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
void link_stub(const std::string& at) {
  fs::create_directories(fs::path(at).parent_path());
  fs::copy_file(AVREL_STUB_CORE, at);  // links need privileges on Windows
}
#else
constexpr const char* CORE_IN_PLUGIN = "Resources/lin/AvrelCore";
constexpr const char* NOT_FOUND = "AvrelCore not found";
std::string native(std::string path) { return path; }
void link_stub(const std::string& at) {
  fs::create_directories(fs::path(at).parent_path());
  fs::create_symlink(AVREL_STUB_CORE, at);
}
#endif

class SidecarProcess : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  EnvVar appdata{"APPDATA", dir / "appdata"};
  EnvVar record{"AVREL_STUB_RECORD", dir / "record"};
  EnvVar mode{"AVREL_STUB_MODE", "stay"};
  EnvVar core_path{"AVREL_CORE_PATH", AVREL_STUB_CORE};
#ifdef _WIN32
  std::string run = host::run_folder();  // the known folder: APPDATA does not move it
#else
  std::string run = dir / "appdata/AvrelATC";
#endif
  std::string run_file(const char* name) const { return run + native(std::string("/") + name); }

  void SetUp() override {
    host.reset();
    host.set_system_path(dir / native("xplane/"));
    host.set_plugin_path(dir / native("xplane/Resources/plugins/AvrelATC/lin_x64/AvrelATC.xpl"));
  }
  std::vector<testing::StubLaunch> launches(std::size_t at_least) {
    EXPECT_TRUE(wait_until([&] { return read_stub_record(dir / "record").size() >= at_least; }))
        << "the stub core did not record its start";
    return read_stub_record(dir / "record");
  }
};

TEST_F(SidecarProcess, TheXPlaneFolderWinsThenThePluginsOwnFolderThenTheVariable) {
  const std::string in_xplane = dir / native(std::string("xplane/Resources/plugins/AvrelATC/") + CORE_IN_PLUGIN);
  const std::string beside_plugin = dir / native(std::string("other/AvrelATC/") + CORE_IN_PLUGIN);
  const std::string plugin_file = dir / native("other/AvrelATC/lin_x64/AvrelATC.xpl");
  struct Case {
    bool xplane, plugin;
    std::optional<std::string> variable;
    std::string expected;  // empty: not found
  };
  const Case cases[] = {
      {true, true, AVREL_STUB_CORE, in_xplane},
      {false, true, AVREL_STUB_CORE, beside_plugin},
      {false, false, AVREL_STUB_CORE, AVREL_STUB_CORE},
      {false, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "xplane");
    fs::remove_all(dir / "other");
    if (c.xplane) link_stub(in_xplane);
    if (c.plugin) link_stub(beside_plugin);
    host.set_plugin_path(plugin_file);
    EnvVar variable("AVREL_CORE_PATH", c.variable);
    host.clear_log();
    Sidecar sidecar;
    const bool launched = sidecar.launch();
    const auto log = host.log_texts();
    EXPECT_TRUE(has_line(log, "locating sidecar — plugin reports its path as \"" + plugin_file + "\""));
    if (c.expected.empty()) {
      EXPECT_FALSE(launched);
      EXPECT_EQ(sidecar.last_error(),
                std::string(NOT_FOUND) + " — see the candidate paths logged above; set AVREL_CORE_PATH to override");
      EXPECT_TRUE(has_line(log, "  not here: " + in_xplane));
      EXPECT_TRUE(has_line(log, "  not here: " + beside_plugin));
    } else {
      EXPECT_TRUE(launched) << sidecar.last_error();
      EXPECT_TRUE(has_line(log, "sidecar found at " + c.expected)) << c.expected;
      EXPECT_EQ(c.expected != in_xplane, has_line(log, "  not here: " + in_xplane));
    }
    sidecar.stop(false);
  }
}

TEST_F(SidecarProcess, LaunchHandsOverAFreshOwnerOnlyTokenAndNothingElse) {
  fs::create_directories(run);
  std::ofstream(run_file("avrel.port")) << "54321\n";  // left by a core that crashed
#ifndef _WIN32
  // A descriptor without close-on-exec, as another plug-in might leave one.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
#endif

  Sidecar sidecar;
  ASSERT_TRUE(sidecar.launch()) << sidecar.last_error();
#ifndef _WIN32
  ::close(leaked);
#endif
  EXPECT_FALSE(fs::exists(run_file("avrel.port")));
  auto first = launches(1).at(0);
  EXPECT_EQ(first["token"], sidecar.token());
  EXPECT_EQ(sidecar.token().size(), 64u);
  EXPECT_EQ(sidecar.token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first.args, "--socket " + run_file("avrel.sock") + " --token-file " + run_file("avrel.token"));
  EXPECT_EQ(sidecar.socket_path(), run_file("avrel.sock"));
#ifndef _WIN32
  EXPECT_EQ(first["mode"], "600");
  EXPECT_EQ(first["fds"], "0,1,2");
  EXPECT_EQ(first["pgid"], first["pid"]);  // a group of its own
#endif
  EXPECT_EQ(first["pid"], std::to_string(sidecar.pid()));
  EXPECT_TRUE(sidecar.running());
  EXPECT_TRUE(has_line(host.log_texts(), "sidecar launched (pid " + first["pid"] + ") — " + std::string(AVREL_STUB_CORE)));

  // A relaunch ends the running core first and hands the new one a new token.
  const auto old_pid = sidecar.pid();
  const std::string old_token = sidecar.token();
  ASSERT_TRUE(sidecar.relaunch()) << sidecar.last_error();
  auto second = launches(2).at(1);
  EXPECT_NE(second["token"], old_token);
  EXPECT_EQ(second["token"], sidecar.token());
  EXPECT_TRUE(testing::process_gone(old_pid));

  sidecar.stop(false);
  EXPECT_FALSE(sidecar.running());
  for (const char* file : {"avrel.token", "avrel.port", "avrel.sock"}) EXPECT_FALSE(fs::exists(run_file(file))) << file;
  EXPECT_TRUE(has_line(host.log_texts(), "sidecar terminated"));
}

TEST_F(SidecarProcess, StopWaitsForACoreThatWasAskedAndEndsTheWholeGroup) {
  struct Case {
    const char* mode;
    bool asked;
    const char* expected;
  };
  const Case cases[] = {
      {"exit-after", true, "sidecar exited on its own"},
      {"child", false, "terminating sidecar"},
      {"child", true, "terminating sidecar"},  // ignores Shutdown: ended after the 3 s wait
  };
  for (const Case& c : cases) {
    EnvVar stub_mode("AVREL_STUB_MODE", c.mode);
    fs::remove(dir / "record");
    host.clear_log();
    Sidecar sidecar;
    ASSERT_TRUE(sidecar.launch()) << sidecar.last_error();
    const auto launched = launches(1).at(0);
    const auto grandchild = static_cast<platform::ProcessId>(std::stoul(launched["grandchild"]));
    sidecar.stop(c.asked);
    const auto log = host.log_texts();
    EXPECT_TRUE(has_line(log, c.expected)) << c.mode << " asked=" << c.asked;
    EXPECT_TRUE(has_line(log, "sidecar terminated"));
    EXPECT_TRUE(testing::process_gone(sidecar.pid()));
    if (grandchild > 0) {
      // Whatever the core started goes with it (it is reaped by init, so wait for it).
      EXPECT_TRUE(wait_until([&] { return testing::process_gone(grandchild); })) << "grandchild " << grandchild;
    }
  }
}

TEST_F(SidecarProcess, ALaunchOverACoreThatDiedKeepsTheNewToken) {
  EnvVar stub_mode("AVREL_STUB_MODE", "exit");
  Sidecar sidecar;
  ASSERT_TRUE(sidecar.launch()) << sidecar.last_error();
  ASSERT_TRUE(wait_until([&] { return !sidecar.running(); }));
  ASSERT_TRUE(sidecar.launch()) << sidecar.last_error();  // the dead one is not running: a new start
  const auto second = launches(2).at(1);
  EXPECT_EQ(second["token"], sidecar.token());
#ifndef _WIN32
  EXPECT_EQ(second["mode"], "600");
#endif
  sidecar.stop(false);
}

TEST_F(SidecarProcess, ARelaunchNeedsAProgramFoundBefore) {
  Sidecar sidecar;
  EXPECT_FALSE(sidecar.relaunch());
  EXPECT_EQ(sidecar.last_error(), "cannot relaunch: the sidecar was never located");
  EXPECT_FALSE(sidecar.running());
}

TEST(SessionToken, IsSixtyFourLowercaseHexDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string token = make_session_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(RelaunchBackoffRules, DelaysGrowToThirtySecondsThenGiveUp) {
  RelaunchBackoff b;
  note_launch(b, 100);
  struct Step {
    double now;
    BackoffAnswer answer;
    double delay;
    int attempt;
  };
  // Each relaunched core dies a few seconds after its launch: the count goes on.
  const Step steps[] = {
      {110, BackoffAnswer::first_attempt, 2, 1},   {120, BackoffAnswer::later_attempt, 4, 2},
      {130, BackoffAnswer::later_attempt, 8, 3},   {140, BackoffAnswer::later_attempt, 16, 4},
      {150, BackoffAnswer::later_attempt, 30, 5},  {160, BackoffAnswer::gave_up, 0, 5},
      {900, BackoffAnswer::gave_up, 0, 5},  // given up stays given up
  };
  for (const Step& s : steps) {
    EXPECT_EQ(next_relaunch_delay(b, s.now), s.answer) << s.now;
    EXPECT_EQ(b.delay, s.delay) << s.now;
    EXPECT_EQ(b.attempt, s.attempt) << s.now;
    if (s.answer != BackoffAnswer::gave_up) {
      EXPECT_EQ(b.due, s.now + s.delay);
      EXPECT_FALSE(relaunch_due(b, s.now + s.delay - 0.5));
      EXPECT_TRUE(relaunch_due(b, s.now + s.delay));
      note_launch(b, s.now + s.delay);
    } else {
      EXPECT_FALSE(relaunch_due(b, s.now + 100));
    }
  }
}

TEST(RelaunchBackoffRules, ACoreThatRanTenMinutesStartsTheCountAgain) {
  RelaunchBackoff b;
  note_launch(b, 0);
  for (double now : {5.0, 12.0, 25.0}) {
    next_relaunch_delay(b, now);
    note_launch(b, now + b.delay);
  }
  ASSERT_EQ(b.attempt, 3);
  const double launched = b.last_launch;
  EXPECT_EQ(next_relaunch_delay(b, launched + 599.5), BackoffAnswer::later_attempt);  // not quite
  EXPECT_EQ(b.delay, 16);
  note_launch(b, launched + 620);
  EXPECT_EQ(next_relaunch_delay(b, launched + 620 + 600), BackoffAnswer::first_attempt);
  EXPECT_EQ(b.attempt, 1);
  EXPECT_EQ(b.delay, 2);
}

}  // namespace
}  // namespace avrel::plugin
