// The real AvrelATC.xpl in the fake host with the real AvrelCore beside it:
// the plug-in launches the core, connects, streams State, and on disable the
// core gets Shutdown and leaves in time with its run files gone. And the core
// on its own: when the process that started it dies, it ends itself. And,
// given the Windows tree, the Windows pair under Wine beside a flood.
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
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// The Windows form of the case above, from this side of Wine: the Windows
// tree's fake host (AVREL_E2E_WINDOWS_TREE names the tree) loads
// win_x64/AvrelATC.xpl, which starts Resources/win/AvrelCore.exe of its own
// folder, and the same flood reaches that core over 127.0.0.1 from here. The
// run files are in the Wine prefix's roaming folder (WINEPREFIX: the Windows
// tree's CTest entry gives it a copy of its own). In every session the plug-in
// says it connected, then through the flood's span its link holds and its
// State reaches the core, and at the host's end the core is gone.
// AVREL_E2E_FLOOD_SESSIONS and AVREL_E2E_FLOOD_SECONDS lengthen the run for
// the figures (avrel::test::flood_run).

// A file of this machine as a Windows program under Wine names it.
std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A long log's last lines, for a failure's message.
std::string tail(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One flight of the Windows fake host under Wine, in real time until its stop
// file appears; it prints the plug-in's log lines as they come. A host still
// running when this goes is told to stop, then killed.
class WineHost {
 public:
  WineHost(const fs::path& tree, const fs::path& dir) : stop_file_(dir / "stop"), out_(dir / "host.out") {
    const char* wine = std::getenv("AVREL_E2E_WINE");
    std::vector<std::string> args = {wine != nullptr && *wine != '\0' ? wine : "/usr/lib/wine/wine64",
                                     (tree / "tools/fake-xplane/fake-xplane.exe").string(),
                                     windows_path(tree / "plugin/AvrelATC/win_x64/AvrelATC.xpl")};
    for (const char* a : {"--real-time", "--seconds", "900", "--until-file"}) args.emplace_back(a);
    args.push_back(windows_path(stop_file_));
    // The plug-in finds the core in its own folder; the core asks no update site but a closed port.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const bool replaced = std::any_of(kDropped.begin(), kDropped.end(), [&](std::string_view name) {
        return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
      });
      if (!replaced) env.emplace_back(entry);
    }
    env.emplace_back("WINEDEBUG=-all");
    env.emplace_back("AVREL_UPDATE_SITE=http://127.0.0.1:9");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~WineHost() {
    if (pid_ <= 0) return;
    stop();
    if (!wait_exit(60'000)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WineHost(const WineHost&) = delete;
  WineHost& operator=(const WineHost&) = delete;

  bool started() const { return pid_ > 0; }
  std::string output() const { return read_all(out_); }
  void stop() const { std::ofstream(stop_file_).put('\n'); }
  // Whether it ended within the limit; its exit code is then code().
  bool wait_exit(int limit_ms) {
    return ended() || wait_until([&] { return ended(); }, limit_ms);
  }
  bool ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  std::optional<int> code() const { return status_; }

 private:
  static constexpr std::array<std::string_view, 6> kDropped = {"AVREL_CORE_PATH", "AVREL_ASSETS", "AVREL_LOG_FILE",
                                                               "DISPLAY",         "WINEDEBUG",    "AVREL_UPDATE_SITE"};
  fs::path stop_file_;
  fs::path out_;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

class WindowsPluginFlooded : public ::testing::TestWithParam<bool> {};

TEST_P(WindowsPluginFlooded, TheFloodNeverKeepsTheWindowsPluginFromItsCore) {
  const char* tree_text = std::getenv("AVREL_E2E_WINDOWS_TREE");
  if (tree_text == nullptr || *tree_text == '\0') {
    GTEST_SKIP() << "the Windows tree's check under Wine (its CTest entry names the tree in AVREL_E2E_WINDOWS_TREE)";
  }
  const fs::path tree = tree_text;
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_TRUE(prefix != nullptr && *prefix != '\0') << "WINEPREFIX names no Wine prefix";
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const fs::path data = fs::path(prefix) / "drive_c/users" / user->pw_name / "AppData/Roaming/AvrelATC";
  const fs::path port_file = data / "avrel.port";
  const fs::path core_log = data / "avrel-core.log";
  const bool reopen = GetParam();
  const char* kind = reopen ? "reopening" : "holding";
  const avrel::test::FloodRun run = avrel::test::flood_run();
  const auto span = run.span;
  constexpr std::string_view connected_line = "[AvrelATC] connected to sidecar ";
  // The link lost after its Ready: failed, or its core gone.
  const auto lost_at = [](const std::string& out, std::size_t from) {
    return std::min(out.find("[AvrelATC] sidecar: the link failed", from),
                    out.find("[AvrelATC] sidecar: AvrelCore exited unexpectedly", from));
  };
  constexpr std::string_view state_line = "INFO   state  ";
  const auto since = [](auto from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
  };

  for (int session = 0; session < run.sessions; ++session) {
    SCOPED_TRACE(std::string(kind) + " flood, session " + std::to_string(session + 1));
    ScratchDir dir;
    std::error_code ec;
    fs::remove(port_file, ec);  // a stale one would send the flood to a closed port
    std::optional<avrel::test::LoopbackFlood> flood;
    flood.emplace(port_file, reopen);
    const auto started = std::chrono::steady_clock::now();
    WineHost host(tree, dir.path());
    ASSERT_TRUE(host.started()) << "wine could not be started";

    // The plug-in's Ready, or its host's end.
    std::optional<long long> port_ms;
    const bool connected = avrel::test::eventually(
        [&] {
          if (!port_ms && fs::exists(port_file, ec)) port_ms = since(started);
          return contains(host.output(), connected_line) || host.ended();
        },
        std::chrono::seconds(180), std::chrono::milliseconds(10));
    const std::string at_ready = host.output();
    const auto ready_at = at_ready.find(connected_line);
    ASSERT_TRUE(connected && ready_at != std::string::npos)
        << "the plug-in never connected to its core beside " << flood->opened() << " connects; host:\n"
        << at_ready << "\nthe core's log, its end:\n"
        << tail(read_all(core_log));
    const auto ready_ms = since(started);
    std::string handshake = at_ready.substr(ready_at + connected_line.size());
    handshake = handshake.substr(0, handshake.find_first_of("\r\n"));
    std::cout << kind << " flood, session " << session + 1 << ": connected " << ready_ms
              << " ms after the host started, " << (port_ms ? ready_ms - *port_ms : -1)
              << " ms after the core's port file, beside " << flood->opened() << " connects, after "
              << count_of(at_ready.substr(0, ready_at), "sidecar: the link failed") << " failed tries (" << handshake
              << ")\n";
    // Why the tries failed, as the plug-in said it (it says a reason again only when it changes).
    for (auto at = at_ready.find("sidecar: the link failed"); at < ready_at;
         at = at_ready.find("sidecar: the link failed", at + 1)) {
      std::cout << "  " << at_ready.substr(at, at_ready.find_first_of("\r\n", at) - at) << "\n";
    }

    // The flood whole; through its span the link holds and State reaches the core.
    ASSERT_TRUE(wait_until([&] { return flood->whole(); }, 60'000)) << flood->opened();
    const auto whole_at = std::chrono::steady_clock::now();
    const auto log_before = avrel::test::log_size(core_log);
    const std::size_t states_before = count_of(read_all(core_log), state_line);
    const std::size_t opened_before = flood->opened();
    bool dropped = false;
    const bool held = avrel::test::eventually(
        [&] {
          dropped = lost_at(host.output(), ready_at) != std::string::npos || host.ended();
          return dropped || (std::chrono::steady_clock::now() - whole_at >= span &&
                             count_of(read_all(core_log), state_line) >= states_before + 2);
        },
        span + std::chrono::seconds(60), std::chrono::milliseconds(100));
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - whole_at).count() / 60.0;
    const auto log_after = avrel::test::log_size(core_log);
    const auto log_bytes = log_after > log_before ? log_after - log_before : 0;
    std::cout << kind << " flood, session " << session + 1 << ": " << log_bytes << " bytes of the core's log in "
              << minutes * 60.0 << " s of the whole flood (" << static_cast<double>(log_bytes) / minutes / 1024.0
              << " KiB a minute), " << flood->opened() - opened_before << " connects during it\n";
    EXPECT_TRUE(held && !dropped) << "the link did not hold through the flood; host:\n"
                                  << host.output() << "\nthe core's log, its end:\n"
                                  << tail(read_all(core_log));
    EXPECT_LT(static_cast<double>(log_bytes) / minutes, 1024.0 * 1024.0);
    flood.reset();

    // The host's end: the plug-in says goodbye and its core goes. The core
    // may still be taking the flood's last connects then, and is terminated
    // when it does not leave within the plug-in's wait: said, not failed.
    host.stop();
    ASSERT_TRUE(host.wait_exit(60'000)) << "the host did not end; host:\n" << host.output();
    const std::string out = host.output();
    EXPECT_EQ(host.code(), 0) << out;
    EXPECT_TRUE(contains(out, "[AvrelATC] sidecar terminated")) << out;
    if (!contains(out, "[AvrelATC] sidecar exited on its own")) {
      std::cout << kind << " flood, session " << session + 1
                << ": the core did not leave within 3 s of Shutdown and was terminated; the core's log, its end:\n"
                << tail(read_all(core_log)) << "\n";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flood, WindowsPluginFlooded, ::testing::Values(false, true),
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
