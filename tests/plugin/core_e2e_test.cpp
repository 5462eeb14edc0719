// The real AvrelATC.xpl in the fake host with the real AvrelCore beside it:
// the plug-in launches the core, connects, streams State, and on disable the
// core gets Shutdown and leaves in time with its run files gone. And the core
// on its own: when the process that started it dies, it ends itself.
//
// Real processes and real time: every wait is on a condition, with a generous
// limit for a loaded machine and a message that says what did not happen.

#include "process_helpers.hpp"
#include "../support/loopback_flood.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using avrel::fake_xplane::FakeHost;
using avrel::plugin::testing::EnvVar;
using avrel::plugin::testing::ScratchDir;
using avrel::plugin::testing::wait_until;

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool any_line_starts(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

class RealCore : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  EnvVar appdata{"APPDATA", dir / "appdata"};
  EnvVar core{"AVREL_CORE_PATH", AVREL_CORE_PROGRAM};
  EnvVar log_file{"AVREL_LOG_FILE", dir / "shared.log"};
  EnvVar update_site{"AVREL_UPDATE_SITE", "http://127.0.0.1:9"};  // never the internet
  std::string run = dir / "appdata/AvrelATC";

  void TearDown() override {
    if (host.loaded()) host.unload();
    host.set_real_time(false);
  }
  int status(const char* name) { return host.get_int(std::string("avrelatc/status/") + name); }
  // Frames in real time until the condition holds.
  bool run_until(const std::function<bool()>& condition, int limit_ms) {
    return wait_until(
        [&] {
          host.run_frames(1, 0.02F);
          return condition();
        },
        limit_ms);
  }
};

TEST_F(RealCore, ThePluginLaunchesItStreamsStateAndStopsItOnDisable) {
  host.reset();
  host.set_real_time(true);
  ASSERT_TRUE(host.load(AVREL_PLUGIN_XPL));
  host.enable();
  ASSERT_TRUE(any_line_starts(host.log_texts(), "sidecar launched (pid "))
      << "the core was not launched: " << read_all(dir / "shared.log");
  const auto token_mode = fs::status(run + "/avrel.token").permissions();
  EXPECT_EQ(token_mode, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(run_until([&] { return status("sidecar_connected") == 1; }, 60'000))
      << "the plug-in never connected to the core; log:\n" << read_all(dir / "shared.log");
  // State goes out every 0.2 s; the core logs a state line for every fifth.
  ASSERT_TRUE(run_until([&] { return contains(read_all(dir / "shared.log"), "state"); }, 30'000))
      << "the core logged no State; log:\n" << read_all(dir / "shared.log");
  ASSERT_TRUE(fs::exists(run + "/avrel.port"));

  host.clear_log();
  const auto before = std::chrono::steady_clock::now();
  host.disable();
  const auto took = std::chrono::steady_clock::now() - before;
  const auto log = host.log_texts();
  EXPECT_TRUE(std::find(log.begin(), log.end(), "sidecar exited on its own") != log.end())
      << "the core did not leave within 3 s of Shutdown; log:\n" << read_all(dir / "shared.log");
  EXPECT_LT(took, std::chrono::milliseconds(3'500));
  EXPECT_TRUE(contains(read_all(dir / "shared.log"), "shutdown requested by plugin"));
  for (const char* file : {"/avrel.token", "/avrel.port", "/avrel.sock"}) EXPECT_FALSE(fs::exists(run + file)) << file;
  host.stop();
}

TEST_F(RealCore, ACoreThatDiesIsRelaunchedAndTheLinkReconnectsWithTheNewToken) {
  host.reset();
  host.set_real_time(true);
  ASSERT_TRUE(host.load(AVREL_PLUGIN_XPL));
  host.enable();
  ASSERT_TRUE(run_until([&] { return status("sidecar_connected") == 1; }, 60'000))
      << "the plug-in never connected to the core; log:\n" << read_all(dir / "shared.log");
  const std::string first_token = read_all(run + "/avrel.token");
  pid_t pid = 0;
  for (const auto& line : host.log_texts()) {
    if (line.starts_with("sidecar launched (pid ")) pid = std::stoi(line.substr(22));
  }
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(run_until([&] { return status("sidecar_connected") == 0; }, 30'000)) << "the link did not notice";
  // The link's thread ends when the socket closes; the relaunch follows 2 s later.
  ASSERT_TRUE(run_until(
      [&] {
        const auto log = host.log_texts();
        return std::find(log.begin(), log.end(), "sidecar: relaunched (attempt 1 of 5) - reconnecting") != log.end();
      },
      60'000))
      << "no relaunch; log:\n" << read_all(dir / "shared.log");
  ASSERT_TRUE(run_until([&] { return status("sidecar_connected") == 1; }, 60'000))
      << "the link did not reconnect to the new core; log:\n" << read_all(dir / "shared.log");
  EXPECT_NE(read_all(run + "/avrel.token"), first_token);
  const auto log = host.log_texts();
  EXPECT_TRUE(std::find(log.begin(), log.end(), "sidecar: relaunching in 2 s (attempt 1 of 5)") != log.end());
  host.disable();
  for (const char* file : {"/avrel.token", "/avrel.port", "/avrel.sock"}) EXPECT_FALSE(fs::exists(run + file)) << file;
  host.stop();
}

class RealCoreFlooded : public RealCore, public ::testing::WithParamInterface<bool> {};

TEST_P(RealCoreFlooded, TheFloodNeverKeepsThePluginFromItsCore) {
  host.reset();
  host.set_real_time(true);
  ASSERT_TRUE(host.load(AVREL_PLUGIN_XPL));
  // Another local program's flood from the moment the port file appears: 300
  // connections held without a word, or each one reopened as soon as the core
  // closes it. The plug-in still gets its core, and stays with it.
  std::optional<avrel::test::LoopbackFlood> flood;
  flood.emplace(run + "/avrel.port", GetParam());
  const auto enabled = std::chrono::steady_clock::now();
  host.enable();
  ASSERT_TRUE(run_until([&] { return status("sidecar_connected") == 1; }, 60'000))
      << "the plug-in never connected to the core; log:\n" << read_all(dir / "shared.log");
  std::cout << "connected " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - enabled).count()
            << " ms after the enable, beside " << flood->opened() << " connects\n";
  // Still with it once the flood is whole, and a while into it.
  ASSERT_TRUE(run_until([&] { return flood->opened() >= 300U; }, 30'000)) << flood->opened();
  EXPECT_FALSE(run_until([&] { return status("sidecar_connected") != 1; }, 3'000));
  flood.reset();
  host.disable();
  host.stop();
}

INSTANTIATE_TEST_SUITE_P(Flood, RealCoreFlooded, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ReopeningEveryClosedConnection" : "Holding300"; });

TEST_F(RealCore, EndsItselfWhenTheProcessThatStartedItIsGone) {
  // Orphans come to this test rather than to init, so the core's exit can be awaited.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  fs::create_directories(run);
  {
    std::ofstream token(run + "/avrel.token");
    token << std::string(64, 'a');
  }
  fs::permissions(run + "/avrel.token", fs::perms::owner_read | fs::perms::owner_write);
  const std::string pid_file = dir / "core.pid";
  // A stand-in simulator: a shell that starts the core and waits for it.
  std::string a0 = "/bin/sh", a1 = "-c", a2 = "\"$0\" --socket \"$1\" --token-file \"$2\" & echo $! > \"$3\"; wait",
              a3 = AVREL_CORE_PROGRAM, a4 = run + "/avrel.sock", a5 = run + "/avrel.token", a6 = pid_file;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
  pid_t shell = 0;
  ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(run + "/avrel.port") && !read_all(pid_file).empty(); }, 60'000))
      << "the core did not start listening; log:\n" << read_all(dir / "shared.log");
  const pid_t core_pid = std::stoi(read_all(pid_file));

  ::kill(shell, SIGKILL);
  int shell_status = 0;
  ASSERT_EQ(::waitpid(shell, &shell_status, 0), shell);

  int core_status = -1;
  const bool ended = wait_until([&] { return ::waitpid(core_pid, &core_status, WNOHANG) == core_pid; }, 20'000);
  if (!ended) ::kill(core_pid, SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(ended) << "the core kept running after its parent died; log:\n" << read_all(dir / "shared.log");
  EXPECT_TRUE(WIFEXITED(core_status));
  EXPECT_EQ(WEXITSTATUS(core_status), 0);
  EXPECT_FALSE(fs::exists(run + "/avrel.port"));
  EXPECT_TRUE(contains(read_all(dir / "shared.log"), "the simulator that started AvrelCore is gone; shutting down"));
}

}  // namespace
