// The real AvrelCore program against the fake plug-in (python3-msgpack, a
// codec we did not write) over loopback: handshake, Ping, every rejection,
// Shutdown and SIGINT, and the command line's exit codes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>

#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <avrel/common/credentials.hpp>

#include "../../../tools/efb-standin/efb_standin_process.hpp"
#include "../../../tools/service-standin/standin_process.hpp"
#include "../../support/eventually.hpp"
#include "../../support/loopback_flood.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The service stand-in of every case: each line it speaks is rendered once
// and sent whole, its replies without Nagle's wait, so that on a loaded
// machine it answers from what it has ready and never races the core's
// synthesis deadline (the pacing of a streamed reply is the voice tests' own).
struct ReadyStandIn : avrel::test::StandIn {
  ReadyStandIn() : avrel::test::StandIn({"--at-once"}) {}
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The end of a log, for a failure's message.
std::string log_tail(const std::string& text, std::size_t most = 4000) {
  return text.substr(text.size() > most ? text.size() - most : 0);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// When the core logged the first line holding `text`, as Unix milliseconds
// (its lines start with the UTC time, 2026-03-02T08:00:00.123456Z).
std::optional<std::uint64_t> logged_at_ms(const std::string& log, const std::string& text) {
  const auto at = log.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto start = log.rfind('\n', at);
  const std::string line = log.substr(start == std::string::npos ? 0 : start + 1, 27);
  std::tm tm{};
  unsigned micros = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6uZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &micros) != 7) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const std::time_t seconds = ::timegm(&tm);
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) * 1000U + micros / 1000U;
}

// Waits until `done` holds; the core's log and files are read again every 200 ms.
template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return avrel::test::eventually(done, limit, std::chrono::milliseconds(200));
}

// Whether the core's log shows its start-up done: the services assembled, or
// given up on.
bool started_up(const std::string& err) {
  return err.find("voice pipeline ready") != std::string::npos ||
         err.find("voice pipeline unavailable") != std::string::npos;
}

// AVREL_E2E_WINDOWS_CORE names the Windows build of the core (AvrelCore.exe):
// the cases then run it under Wine (AVREL_E2E_WINE, else /usr/lib/wine/wine64)
// in the Wine prefix of the environment, one core at a time (scripts/windows-core-e2e).
const char* windows_core() {
  const char* exe = std::getenv("AVREL_E2E_WINDOWS_CORE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}
std::string wine_program() {
  const char* wine = std::getenv("AVREL_E2E_WINE");
  return wine != nullptr && *wine != '\0' ? wine : "/usr/lib/wine/wine64";
}
// What only the Linux core shows (file modes, descriptor limits): such a case
// skips under Wine with one line saying why.
#define AVREL_LINUX_CORE_ONLY(what) \
  if (windows_core() != nullptr) GTEST_SKIP() << "the Windows core under Wine has no " << (what)

// Runs a program to its end; its exit code, -1 when it could not start.
int run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& env_s) {
  std::vector<std::string> argv_s = args;
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env_s;
  std::vector<char*> env;
  for (auto& e : env_copy) env.push_back(e.data());
  env.push_back(nullptr);
  // Its output says only that it did what it was asked.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The environment Wine itself needs, from the test's own.
std::vector<std::string> wine_environment() {
  std::vector<std::string> env{"WINEDEBUG=-all"};
  for (const char* name : {"WINEPREFIX", "HOME", "USER"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

fs::path source_dir() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return root != nullptr ? fs::path(root) : fs::path(AVREL_SOURCE_ROOT);
}

// One AvrelCore process with a fresh data folder and token.
class Core {
 public:
  explicit Core(std::optional<std::vector<std::string>> args = std::nullopt, const std::string& token_text = "",
                std::vector<std::string> extra_env = {}, const std::string& settings_text = "")
      : extra_env_(std::move(extra_env)), dir_(fs::temp_directory_path() / ("avrel_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++))) {
    fs::remove_all(dir_);
    fs::create_directories(data());
    token_ = token_text.empty() ? std::string(64, 'a') : token_text;
    for (std::size_t i = 0; token_text.empty() && i < token_.size(); ++i) token_[i] = "0123456789abcdef"[(i * 7 + 3) % 16];
    std::ofstream(token_file()) << token_ << "\n";
    if (!settings_text.empty()) std::ofstream(data() / "settings.conf") << settings_text;
    if (!args) args = {"--socket", (data() / "avrel.sock").string(), "--token-file", token_file().string()};
    start(*args);
  }
  ~Core() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  fs::path data() const { return dir_ / "AvrelATC"; }
  fs::path token_file() const { return data() / "token"; }
  fs::path port_file() const { return data() / "avrel.port"; }
  const std::string& token() const { return token_; }
  std::string err() const { return read_file(dir_ / "stderr"); }
  fs::path err_file() const { return dir_ / "stderr"; }
  std::string out() const { return read_file(dir_ / "stdout"); }

  // The exit code, or -1 when the process did not end within the time.
  // The limit is one only a hang reaches (a loaded machine ends a sanitized core slowly).
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !exited(); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoul(read_file(port_file()))); }
  // A line of /proc/<pid>/status ("Threads", "VmRSS"), as its number.
  long status_value(const std::string& name) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
  }
  std::size_t open_descriptors() const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      ++n;
    }
    return n;
  }
  // A minute: only a core that never starts listening runs it out (a loaded
  // two-core machine has taken over 10 s to start a sanitized core). A core
  // that ended without one fails the case at once, with how it ended; one
  // still running after the minute says where each of its threads waits.
  // Either way its output follows.
  bool wait_port_file() {
    (void)eventually([&] { return fs::exists(port_file()) || exited(); });
    if (fs::exists(port_file())) return true;
    if (const auto how = how_it_ended()) {
      ADD_FAILURE() << "the core " << *how << " without writing its port file; its output:\n" << err();
    } else {
      ADD_FAILURE() << "the core wrote no port file within a minute; its threads wait in " << threads_waiting()
                    << "; its output:\n" << err();
    }
    return false;
  }

  struct Run {
    int code;
    std::string output;
  };
  // Runs the fake plug-in through `steps` against this core.
  Run plugin(const std::vector<std::string>& steps, const std::string& token_override = "",
             const std::string& options = "") const {
    std::string cmd = "/usr/bin/python3 " + (source_dir() / "tools/fake-plugin/fake_plugin.py").string() + " --dir " +
                      data().string() + " --token " + (token_override.empty() ? token_ : token_override) + " " +
                      options;
    for (const auto& s : steps) cmd += " '" + s + "'";
    cmd += " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string output;
    char buf[4096];
    while (p != nullptr) {
      const std::size_t n = std::fread(buf, 1, sizeof buf, p);
      if (n == 0) break;
      output.append(buf, n);
    }
    const int st = p != nullptr ? ::pclose(p) : -1;
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // A failed run never asked the core to stop: ended here, so that the
    // case's wait() fails at once instead of holding its program.
    if (code != 0 && pid_ > 0) ::kill(pid_, SIGKILL);
    return {code, output};
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  void start(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_s{AVREL_CORE_BINARY};
    if (windows_core() != nullptr) argv_s = {wine_program(), windows_core()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A fresh data folder, and no service address that leaves this machine.
    std::vector<std::string> env_s{"APPDATA=" + dir_.string(), "AVREL_UPDATE_SITE=http://127.0.0.1:9",
                                   "PATH=/usr/bin:/bin"};
    if (windows_core() != nullptr) {
      // Wine gives every program the prefix's APPDATA, whatever the caller's
      // environment says: the fresh data folder goes in through the prefix's
      // registry, read by each program as it starts.
      std::string windows_dir = "Z:" + dir_.string();
      std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
      (void)run_to_end({wine_program(), "reg", "add", "HKCU\\Volatile Environment", "/v", "APPDATA", "/t", "REG_SZ",
                        "/d", windows_dir, "/f"},
                       wine_environment());
      const auto wine_env = wine_environment();
      env_s.insert(env_s.end(), wine_env.begin(), wine_env.end());
    }
    env_s.insert(env_s.end(), extra_env_.begin(), extra_env_.end());
    // The leak check's settings of the test run reach the core too.
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env_s.push_back(std::string("LSAN_OPTIONS=") + lsan);
    std::vector<char*> env;
    for (auto& e : env_s) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Ended, not yet reaped (waitpid refuses WNOWAIT: only waitid leaves the child to wait()).
  bool exited() const { return ended_info().has_value(); }
  std::optional<siginfo_t> ended_info() const {
    siginfo_t info{};
    if (pid_ <= 0 || ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_) {
      return std::nullopt;
    }
    return info;
  }
  // "ended with exit code 1", "was ended by signal 9"; nothing while it runs.
  std::optional<std::string> how_it_ended() const {
    const auto info = ended_info();
    if (!info) return std::nullopt;
    if (info->si_code == CLD_EXITED) return "ended with exit code " + std::to_string(info->si_status);
    return "was ended by signal " + std::to_string(info->si_status);
  }
  // Each thread's state and kernel wait channel ("1234 S do_epoll_wait"): a
  // core stuck in a file system flush reads differently from one waiting on
  // Wine's server or on nothing at all.
  std::string threads_waiting() const {
    std::string out;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string stat = read_file(it->path() / "stat");
      // The state follows the parenthesised name, which may itself hold spaces.
      const auto close = stat.rfind(')');
      const std::string state = close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
      if (!out.empty()) out += ", ";
      out += it->path().filename().string() + " " + state + " " + read_file(it->path() / "wchan");
    }
    return out.empty() ? "(no threads to be read)" : out;
  }

  std::vector<std::string> extra_env_;
  fs::path dir_;
  std::string token_;
  pid_t pid_ = -1;
};

// The step that holds the fake plug-in until `plugin_until` lets it go on
// (the `stage`th wait of several, counted from 1).
std::string held_step(const Core& core, int stage = 1) {
  return "wait-file:" + (core.data() / "held").string() + "=go on " + std::to_string(stage) + ".";
}

// Runs the fake plug-in through `steps` on a thread of its own while the
// test waits for each of `stages` in turn (what the case checks: a request
// a stand-in received, a record written), letting the plug-in go on past
// the matching `held_step` after each. `reached` says whether every one
// came before its deadline.
Core::Run plugin_until(const Core& core, const std::vector<std::string>& steps,
                       const std::vector<std::function<bool()>>& stages, bool& reached,
                       const std::string& options = "") {
  std::ofstream(core.data() / "held") << "held\n";
  Core::Run run{-1, ""};
  std::atomic<bool> ended{false};
  std::thread flying([&] {
    run = core.plugin(steps, "", options);
    ended = true;
  });
  reached = true;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    // Within the plug-in's own wait for the file; a plug-in that ended
    // (failed) before a stage never brings the rest.
    reached = eventually([&] { return ended || stages[i](); }, std::chrono::seconds(150)) && stages[i]() && reached;
    std::ofstream(core.data() / "held", std::ios::app) << "go on " << i + 1 << ".\n";
  }
  flying.join();
  return run;
}
Core::Run plugin_until(const Core& core, const std::vector<std::string>& steps, const std::function<bool()>& done,
                       bool& reached, const std::string& options = "") {
  return plugin_until(core, steps, std::vector<std::function<bool()>>{done}, reached, options);
}

// ---- a raw peer: hostile connections and a peer that never reads -------------------

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the core has closed the connection (end of stream or reset).
bool closed_by_core(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void put_str(std::string& out, std::string_view s) {
  if (s.size() < 32) {
    out.push_back(static_cast<char>(0xa0 | s.size()));
  } else {
    out.push_back(static_cast<char>(0xd9));
    out.push_back(static_cast<char>(s.size()));
  }
  out.append(s);
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(0xcd));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}
std::string framed(const std::string& payload) {
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
  return out + payload;
}
std::string hello_frame(const std::string& token) {
  std::string m(1, static_cast<char>(0x86));
  put_str(m, "type");
  put_str(m, "Hello");
  put_str(m, "protocol_version");
  m.push_back(24);
  put_str(m, "xplane_version");
  put_u16(m, 12100);
  put_str(m, "sdk_version");
  put_u16(m, 411);
  put_str(m, "platform");
  put_str(m, "lin");
  put_str(m, "token");
  put_str(m, token);
  return framed(m);
}
std::string ping_frame(std::uint16_t nonce) {
  std::string m(1, static_cast<char>(0x82));
  put_str(m, "type");
  put_str(m, "Ping");
  put_str(m, "nonce");
  put_u16(m, nonce);
  return framed(m);
}

// A small ask with a large answer (the core's status).
std::string show_settings_frame() {
  std::string m(1, static_cast<char>(0x81));
  put_str(m, "type");
  put_str(m, "ShowSettings");
  return framed(m);
}

struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds) ::close(fd);
  }
};

TEST(CoreEndToEnd, HandshakePingAndShutdown) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  const std::string port = read_file(core.port_file());
  ASSERT_GE(port.size(), 2u);
  EXPECT_EQ(port.back(), '\n');
  EXPECT_EQ(port.find_first_not_of("0123456789"), port.size() - 1) << port;

  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "ping:41", "ping:42",
                          "state:3", "shutdown", "expect-close"});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find(R"("capabilities": ["ipc", "settings", "instructor", "traffic"])"), std::string::npos);
  EXPECT_NE(run.output.find(R"(<- {"type": "Pong", "nonce": 42})"), std::string::npos) << run.output;
  // The session answers Ready, then Settings, then CoreStatus; a status the
  // core publishes on its own (its services assembled) may come between them.
  const auto ready = run.output.find("\"Ready\"");
  const auto settings = run.output.find("\"Settings\"", ready);
  const auto status = run.output.find("\"CoreStatus\"", settings);
  EXPECT_NE(ready, std::string::npos) << run.output;
  EXPECT_NE(settings, std::string::npos) << run.output;
  EXPECT_NE(status, std::string::npos) << run.output;

  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  EXPECT_EQ(count_of(err, "shutdown requested by plugin"), 1u) << err;
  EXPECT_EQ(count_of(err, "clean shutdown"), 1u);
  EXPECT_EQ(count_of(err, "interrupted"), 0u);
  EXPECT_FALSE(fs::exists(core.port_file()));
}

TEST(CoreEndToEnd, EveryRejectionClosesOnlyThatConnection) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string token;
    const char* expected_output;  // in the peer's output
    const char* expected_log;
  };
  std::string wrong = core.token();
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"token one character off", {"hello", "expect-error:bad_token"}, wrong, R"("message": "token mismatch")",
       "handshake rejected: token mismatch"},
      {"token one character longer", {"hello", "expect-error:bad_token"}, core.token() + "0", "token mismatch",
       "handshake rejected: token mismatch"},
      {"protocol 23", {"hello:23", "expect-error:protocol_mismatch"}, "",
       R"("message": "plugin speaks v23, core speaks v24", "recoverable": false)", "protocol version mismatch"},
      {"message before Hello", {"send-ping:1", "expect-error:handshake_expected"}, "", R"("message": "Hello must come first")",
       "frame received before handshake, closing"},
      {"oversized frame", {"hello", "expect:CoreStatus", "oversize", "expect-error:malformed"}, "", "\"malformed\"",
       "malformed frame, closing connection"},
      {"unknown message", {"hello", "expect:CoreStatus", "garbage", "expect-error:malformed"}, "", "\"malformed\"",
       "malformed frame, closing connection"},
      {"silence past 5 s", {"sleep:5.6", "expect-close:2"}, "", "closed by the core",
       "closing connection: no handshake within 5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = core.plugin(c.steps, c.token);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find(c.expected_output), std::string::npos) << run.output;
    EXPECT_NE(core.err().find(c.expected_log), std::string::npos);
  }
  // Silence gets no Error message at all.
  auto quiet = core.plugin({"sleep:5.6", "expect-close:2"});
  EXPECT_EQ(quiet.output.find("\"Error\""), std::string::npos) << quiet.output;

  // The core still accepts and serves a good connection.
  auto good = core.plugin({"hello", "expect:CoreStatus", "ping:9", "close"});
  EXPECT_EQ(good.code, 0) << good.output;
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

TEST(CoreEndToEnd, InterruptEndsTheCoreCleanly) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:CoreStatus", "state:2", "close"});
  EXPECT_EQ(run.code, 0) << run.output;
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  EXPECT_EQ(count_of(err, "interrupted"), 1u) << err;
  EXPECT_EQ(count_of(err, "clean shutdown"), 1u);
  EXPECT_NE(err.find("plugin closed the connection"), std::string::npos);
  EXPECT_NE(err.find("samples=2"), std::string::npos);
  EXPECT_FALSE(fs::exists(core.port_file()));
}

TEST(CoreEndToEnd, TokenFileIsTrimmed) {
  Core core(std::nullopt, "abc");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "shutdown", "expect-close"}, "abc");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(core.wait(), 0);
}

TEST(CoreEndToEnd, CommandLineOutcomes) {
  const fs::path dir = fs::temp_directory_path() / ("avrel_e2e_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "blank") << "  \n\t\n";
  std::ofstream(dir / "latin1", std::ios::binary) << "\xe9t\xe9";
  std::ofstream(dir / "good") << "abc\n";
  const std::string usage = "usage: AvrelCore --socket <path> --token-file <path>\n";
  const std::string sock = (dir / "avrel.sock").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err_line;
  };
  const std::vector<Case> cases = {
      {{}, 2, "", "AvrelCore: missing required argument --socket\n" + usage},
      {{"--token-file", "t", "--version"}, 0, "AvrelCore 2.41.0-beta (protocol v24)\n", ""},
      {{"--token-file", (dir / "good").string(), "--socket"}, 2, "", "AvrelCore: missing required argument --socket\n"},
      {{"--socket", sock}, 2, "", "AvrelCore: missing required argument --token-file\n"},
      {{"--socket", sock, "--token-file", (dir / "blank").string()}, 2, "", "AvrelCore: token file is empty\n" + usage},
      {{"--socket", sock, "--token-file", (dir / "latin1").string()}, 2, "",
       "AvrelCore: could not read the token file " + (dir / "latin1").string() + ": "},
      {{"--socket", sock, "--token-file", (dir / "missing").string()}, 2, "",
       // The system's own words for a missing file.
       "AvrelCore: could not read the token file " + (dir / "missing").string() + ": " +
           (windows_core() != nullptr ? "" : "No such file or directory\n")},
      {{"--socket", "/proc/avrel-no-such/avrel.sock", "--token-file", (dir / "good").string()}, 1, "",
       ""},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Core core(c.args);
    EXPECT_EQ(core.wait(), c.code);
    EXPECT_EQ(core.out(), c.out);
    if (!c.err_line.empty()) {
      EXPECT_NE(core.err().find(c.err_line), std::string::npos) << core.err();
    }
    if (c.code == 1) {
      EXPECT_NE(core.err().find("fatal"), std::string::npos) << core.err();
      EXPECT_NE(core.err().find("could not listen at /proc/avrel-no-such/avrel.sock: "), std::string::npos);
      EXPECT_EQ(core.err().find("usage:"), std::string::npos);
    }
  }
  // Unrecognised arguments never fail the start.
  Core odd(std::vector<std::string>{"--Version", "-v", "--socket=x", "--socket", sock, "--token-file", (dir / "good").string()});
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "avrel.port"); }));
  odd.signal(SIGINT);
  EXPECT_EQ(odd.wait(), 0);
  EXPECT_EQ(count_of(odd.err(), "ignoring unrecognised argument"), 3u) << odd.err();
  EXPECT_NE(odd.err().find("argument=--socket=x"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Setting changes through the fake plug-in against the real core: the file is
// rewritten in place, the log says when each change applies, refusals are
// exact, and every answer is a fresh Settings message with the options.
TEST(CoreEndToEnd, SettingChangesFromThePanel) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  const fs::path conf = core.data() / "settings.conf";
  std::ofstream(conf) << "# settings-format: 2\n# the pilot's own note\ntraffic = quiet\n";
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "set:traffic=busy",
                          "expect:Settings", "set:language=es", "set:Traffic=busy", "set:traffic=loud",
                          "set:speech_rate= 1.2", "set:efb_sync=off", "ping:7", "shutdown", "expect-close"});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(core.wait(), 0);

  const std::string text = read_file(conf);
  EXPECT_NE(text.find("# the pilot's own note\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
  EXPECT_NE(text.find("busy"), std::string::npos) << text;
  EXPECT_NE(text.find("es"), std::string::npos) << text;

  const std::string err = core.err();
  EXPECT_EQ(count_of(err, "setting changed"), 3u) << err;
  EXPECT_EQ(count_of(err, "value=busy applies=now"), 1u) << err;
  EXPECT_EQ(count_of(err, "value=es applies=\"on restart\""), 1u) << err;
  EXPECT_EQ(count_of(err, "value=stats applies=\"on restart\""), 1u) << err;
  EXPECT_EQ(count_of(err, "setting refused"), 3u);
  EXPECT_EQ(count_of(err, R"(reason="Traffic is not a setting this product has")"), 1u) << err;
  EXPECT_EQ(count_of(err, R"(reason="\"loud\" is not a value traffic accepts")"), 1u) << err;
  EXPECT_EQ(count_of(err, R"(reason="\" 1.2\" is not a value speech_rate accepts")"), 1u) << err;

  // One Settings after the handshake and one after each of the six changes.
  EXPECT_EQ(count_of(run.output, R"(<- {"type": "Settings")"), 7u) << run.output;
  EXPECT_NE(run.output.find(R"("traffic=off|quiet|normal|busy")"), std::string::npos);
  EXPECT_NE(run.output.find(R"("efb_sync=stats|full")"), std::string::npos);
  EXPECT_NE(run.output.find(R"("llm_model=auto|gpt-6-luna|gpt-6-sol|gpt-6.1-sol|gpt-5.4-mini|gpt-5.4-nano")"),
            std::string::npos);
  EXPECT_NE(run.output.find(R"("traffic=busy")"), std::string::npos);
  EXPECT_NE(run.output.find(R"("language=es")"), std::string::npos);
}

// Many unauthenticated connections, some idle and some trickling a byte a
// second (below the handshake limit, which a byte never extends), beside the
// real peer: the peer is answered throughout, the core's threads and memory
// stay bounded, every waiting connection is closed by its deadline, and the
// core never exits.
TEST(CoreEndToEnd, SlowAndIdleConnectionsNeverStarveThePlugin) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  const std::uint16_t port = core.port();
  const long threads_at_start = core.status_value("Threads");
  const long rss_at_start_kb = core.status_value("VmRSS");
  Connections idle, slow;
  const auto opened = std::chrono::steady_clock::now();
  for (int i = 0; i < 60; ++i) {
    if (const int fd = connect_loopback(port); fd >= 0) idle.fds.push_back(fd);
    if (const int fd = connect_loopback(port); fd >= 0) slow.fds.push_back(fd);
  }
  ASSERT_EQ(idle.fds.size(), 60U);
  ASSERT_EQ(slow.fds.size(), 60U);
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    const std::string start = hello_frame(core.token());
    for (std::size_t at = 0; trickling.load() && at < start.size(); ++at) {
      for (int fd : slow.fds) (void)::send(fd, start.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
  });
  // The plug-in's connection is accepted after the 120 before it: a loaded
  // machine's sanitized core takes many seconds to get through them.
  auto served = core.plugin({"hello", "expect:Ready:60", "expect:CoreStatus", "states-on", "ping:1", "sleep:1.5", "ping:2",
                             "sleep:1.5", "ping:3", "sleep:1.5", "ping:4", "states-off", "close"});
  long most_threads = core.status_value("Threads");
  const long rss_kb = core.status_value("VmRSS");
  // Every waiting connection is gone at its deadline (5 s after the accept, with a little slack).
  std::size_t still_open = 0;
  while (std::chrono::steady_clock::now() < opened + std::chrono::milliseconds(6500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    most_threads = std::max(most_threads, core.status_value("Threads"));
  }
  // A loaded machine (sanitizers, parallel tests) may run the core's timers
  // late: stragglers get up to thirty more seconds, a connection never closed still fails.
  std::vector<int> waiting = idle.fds;
  waiting.insert(waiting.end(), slow.fds.begin(), slow.fds.end());
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    std::erase_if(waiting, [](int fd) { return closed_by_core(fd); });
    if (waiting.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < grace);
  still_open = waiting.size();
  trickling.store(false);
  trickle.join();

  EXPECT_EQ(served.code, 0) << served.output << core.err();
  EXPECT_NE(served.output.find(R"(<- {"type": "Pong", "nonce": 4})"), std::string::npos) << served.output;
  EXPECT_EQ(still_open, 0U);
  std::cout << "core threads: " << threads_at_start << " at start, at most " << most_threads
            << " under 120 waiting connections; resident memory " << rss_at_start_kb << " KiB at start, " << rss_kb
            << " KiB under them\n";
  EXPECT_LE(most_threads, threads_at_start + 10);  // the plug-in's session; never one per connection
  // What the connections cost, not what the build is: an unoptimised sanitized
  // core is twice the size of an optimised one before its first connection.
  EXPECT_LT(rss_kb - rss_at_start_kb, 128 * 1024);
  const std::string err = core.err();
  EXPECT_TRUE(core.running()) << err;
  // Those beyond the places waited at the door, and went at their deadline.
  EXPECT_GT(count_of(err, "closing connection: no handshake within 5s"), 0U);
  EXPECT_NE(err.find("samples="), std::string::npos);

  // What the core made in the data folder is the pilot's alone (permission bits: Linux).
  for (const fs::path& file : {core.port_file(), core.data() / "avrel-core.log"}) {
    if (windows_core() != nullptr) break;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600U) << file;
  }
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

// With the descriptor limit lowered so that accepting fails with "too many
// open files" again and again for longer than forty failed accepts would take,
// the core waits for descriptors to come free instead of exiting, and serves
// the plug-in afterwards.
TEST(CoreEndToEnd, RunningOutOfDescriptorsIsWaitedOut) {
  AVREL_LINUX_CORE_ONLY("descriptor limit to lower");
#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
  // UndefinedBehaviorSanitizer checks that an object's vtable is readable by
  // writing it into a pipe of its own; with no descriptor left that pipe
  // cannot be made and every first virtual call of a type is reported as an
  // "invalid vptr" (a ten-line program that fills its descriptor table and
  // compares an error code with std::errc shows the same report). The report
  // is the sanitizer's, not the core's, so the case runs in the other trees.
  GTEST_SKIP() << "the type check of this sanitizer needs free descriptors";
#endif
#endif
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  const std::uint16_t port = core.port();
  // Start-up done first, so that the room below is counted from what the
  // running core holds.
  ASSERT_TRUE(eventually([&] { return started_up(core.err()); })) << core.err();
  // Room for the plug-in's session, not for the flood.
  const auto room = static_cast<rlim_t>(core.open_descriptors() + 8);
  const rlimit tight{room, room};
  ASSERT_EQ(::prlimit(core.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  Connections flood;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 4; ++i) {
      if (const int fd = connect_loopback(port); fd >= 0) flood.fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(core.running());
  for (int fd : flood.fds) ::close(fd);
  flood.fds.clear();
  const std::string err = core.err();
  EXPECT_NE(err.find("no file descriptor left for a new connection; accepting again shortly"), std::string::npos)
      << log_tail(err);
  EXPECT_EQ(err.find("the listener failed"), std::string::npos);
  // Once the waiting ones are gone there is room for the plug-in.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  auto served = core.plugin({"hello", "expect:CoreStatus", "ping:7", "close"});
  EXPECT_EQ(served.code, 0) << served.output << log_tail(core.err());
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

// Started with so few descriptors that the credential store has none to
// spare: the store counts as unavailable (and the log says why), and the core
// starts and serves the plug-in instead of GLib aborting it.
TEST(CoreEndToEnd, StartingWithFewDescriptorsLeavesTheStoreUnavailable) {
  AVREL_LINUX_CORE_ONLY("descriptor limit to lower");
  std::size_t usual = 0;
  {
    Core measured;
    ASSERT_TRUE(measured.wait_port_file());
    ASSERT_TRUE(eventually([&] { return started_up(measured.err()); })) << measured.err();
    usual = measured.open_descriptors();
    measured.signal(SIGINT);
    EXPECT_EQ(measured.wait(), 0);
  }
  ASSERT_GT(usual, 0U);
  // What the running core holds, and room for the plug-in's connection and the
  // files a session opens: never the margin the store asks for.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const rlimit tight{static_cast<rlim_t>(usual + 8), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::optional<Core> core;
  core.emplace();  // the limit is inherited at the start
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(core->wait_port_file()) << core->err();
  // Past the store's refusal, which is where GLib would abort it.
  ASSERT_TRUE(eventually([&] { return started_up(core->err()); })) << core->err();
  EXPECT_TRUE(core->running()) << core->err();
  auto served = core->plugin({"hello", "expect:Ready", "expect:CoreStatus", "ping:5", "close"});
  EXPECT_EQ(served.code, 0) << served.output << core->err();
  EXPECT_TRUE(core->running());
  const std::string err = core->err();
  EXPECT_NE(err.find("could not reach the credential store: too few file descriptors are free to reach it safely"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("the credential store is unavailable; no key is read from it"), std::string::npos) << err;
  EXPECT_EQ(err.find("GWakeup"), std::string::npos) << err;
  core->signal(SIGINT);
  EXPECT_EQ(core->wait(), 0);
}

// A peer that holds the token but never reads, while it keeps asking: the
// queue fills and messages are dropped, yet the log gets a bounded number of
// lines about it and what came before the flood stays in the log.
TEST(CoreEndToEnd, APeerThatNeverReadsCannotFloodTheLog) {
  Core core;
  ASSERT_TRUE(core.wait_port_file());
  const int fd = connect_loopback(core.port());
  ASSERT_GE(fd, 0);
  const std::string hello = hello_frame(core.token());
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  // Small asks with large answers: they fill the core's send buffer and its
  // queue before this peer's full receive buffer holds up, in the kernel,
  // what it sends (the core reads on, but nothing more arrives then).
  std::string burst;
  for (std::uint16_t n = 0; n < 2000; ++n) burst += n % 2 == 0 ? ping_frame(n) : show_settings_frame();
  // The flood goes on for five seconds, and after them until the core has
  // said it drops (a deadline only a hang reaches): a slow core (the sanitized
  // one on a loaded machine) can take longer than that to fall behind.
  const auto started = std::chrono::steady_clock::now();
  const auto until = started + std::chrono::seconds(120);
  const std::string dropping = "the plugin is not keeping up; dropping a message rather than blocking";
  // Meanwhile another peer is answered: the flood holds nothing it needs.
  Core::Run beside{-1, {}};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    beside = core.plugin({"hello", "expect:Ready", "ping:9", "close"});
  });
  // Never blocking: a core that stops reading fails the checks below instead
  // of holding the test.
  // A send may take part of the burst: the next goes on from there, so that
  // the stream stays whole frames.
  std::size_t at = 0;
  auto next_look = started + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (std::chrono::steady_clock::now() >= next_look) {
      if (count_of(core.err(), dropping) >= 1) break;
      next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
    const ssize_t n = ::send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    at = (at + static_cast<std::size_t>(n)) % burst.size();
  }
  other.join();
  EXPECT_EQ(beside.code, 0) << beside.output;
  EXPECT_NE(beside.output.find(R"(<- {"type": "Pong", "nonce": 9})"), std::string::npos) << beside.output;
  // Closing with the core's answers still unread resets the connection: the
  // core's reader then sees either the end of input or the reset, whichever
  // of its reader and writer meets the reset first.
  ::close(fd);
  // The core has seen this peer go (the one beside it went first) and runs on.
  EXPECT_TRUE(eventually([&] {
    const std::string now = core.err();
    return count_of(now, "plugin closed the connection") + count_of(now, "connection ended with an error") >= 2;
  })) << core.err();
  EXPECT_TRUE(core.running());
  const std::string err = core.err();
  const std::size_t lines = count_of(err, dropping);
  EXPECT_GE(lines, 1U);
  EXPECT_LE(lines, 8U);  // the first, then one a second with the count
  EXPECT_NE(err.find("dropped="), std::string::npos);
  EXPECT_EQ(err.find("malformed frame"), std::string::npos);
  EXPECT_NE(read_file(core.data() / "avrel-core.log").find("AvrelCore listening"), std::string::npos);
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

// ---- another local program's flood beside the plug-in -------------------------------

using Instant = std::chrono::steady_clock::time_point;

// A plug-in's connection on a raw socket: its frames read whole, each told
// by its kind (the "type" the core writes first in every message).
class RawLink {
 public:
  explicit RawLink(int fd) : fd_(fd) {}
  ~RawLink() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawLink(const RawLink&) = delete;
  RawLink& operator=(const RawLink&) = delete;
  bool open() const { return fd_ >= 0; }
  bool send_all(const std::string& bytes) const {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until a frame of `kind` came; false when the core closed the
  // connection or the time ran out first.
  bool next_of(std::string_view kind, Instant until) {
    std::string tag;
    put_str(tag, "type");
    put_str(tag, kind);
    for (;;) {
      while (buffer_.size() >= 4) {
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<std::uint8_t>(buffer_[static_cast<std::size_t>(i)]);
        if (buffer_.size() < 4 + static_cast<std::size_t>(n)) break;
        const bool found = buffer_.compare(5, tag.size(), tag) == 0;
        buffer_.erase(0, 4 + static_cast<std::size_t>(n));
        if (found) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[16384];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        closed_ = true;
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Whether a read found the connection closed (else it is open, or never was).
  bool closed() const { return closed_; }

 private:
  int fd_;
  std::string buffer_;
  bool closed_ = false;
};

// The plug-in's way in: it connects and sends its Hello at once; a
// connection closed before Ready is tried again as soon as its close is read
// (the plug-in's supervisor waits a second or more, which the door's rules do
// not depend on). The link, Ready read.
std::unique_ptr<RawLink> let_in(std::uint16_t port, const std::string& token, Instant until) {
  while (std::chrono::steady_clock::now() < until) {
    auto link = std::make_unique<RawLink>(connect_loopback(port));
    if (link->open() && link->send_all(hello_frame(token)) && link->next_of("Ready", until)) return link;
  }
  return nullptr;
}

// Round trips of a Ping on an established link for `span`, one after another:
// their 99th percentile in milliseconds (-1 when one went unanswered).
double pong_p99_ms(RawLink& link, std::chrono::milliseconds span) {
  std::vector<double> took;
  const auto end = std::chrono::steady_clock::now() + span;
  for (std::uint16_t nonce = 1; std::chrono::steady_clock::now() < end; ++nonce) {
    const auto sent = std::chrono::steady_clock::now();
    if (!link.send_all(ping_frame(nonce)) || !link.next_of("Pong", sent + std::chrono::seconds(30))) return -1;
    took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  if (took.empty()) return -1;
  std::sort(took.begin(), took.end());
  return took[std::min(took.size() - 1, took.size() * 99 / 100)];
}

// Another local program floods the core's port from the moment the port
// file appears: 300 connections held without a word, or each one reopened as
// soon as the core closes it. In every session the plug-in, connecting behind
// the 300, gets its Ready; in the first, through the flood's span, 200 correct
// peers that all connect before any of them sends are all served, and the
// log stays small. The established plug-in's round trips in the flood and
// after it are printed (AVREL_E2E_FLOOD_SESSIONS and AVREL_E2E_FLOOD_SECONDS
// lengthen the run for the figures: 10 sessions, 30 s).
class CoreFlooded : public ::testing::TestWithParam<bool> {};

TEST_P(CoreFlooded, AnotherProgramsFloodNeverKeepsAPluginFromItsCore) {
  const bool reopen = GetParam();
  const avrel::test::FloodRun run = avrel::test::flood_run();
  const auto span = run.span;
  for (int session = 0; session < run.sessions; ++session) {
    SCOPED_TRACE("session " + std::to_string(session + 1));
    Core core;
    std::optional<avrel::test::LoopbackFlood> flood;
    flood.emplace(core.port_file(), reopen);
    ASSERT_TRUE(core.wait_port_file()) << core.err();
    // Behind the whole flood, as a plug-in that reads the port file a moment late.
    ASSERT_TRUE(eventually([&] { return flood->whole(); })) << flood->opened();
    const auto behind = std::chrono::steady_clock::now();
    auto plugin = let_in(core.port(), core.token(), behind + std::chrono::seconds(60));
    ASSERT_TRUE(plugin) << "the plug-in never got its Ready beside " << flood->opened() << " connects; log:\n"
                        << log_tail(core.err());
    const auto ready_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - behind);
    std::cout << (reopen ? "reopening" : "holding") << " flood, session " << session + 1 << ": Ready "
              << ready_ms.count() << " ms after the 300 connects\n";
    if (session > 0) continue;

    const fs::path log = core.data() / "avrel-core.log";
    const auto log_before = avrel::test::log_size(log);
    const auto flood_started = std::chrono::steady_clock::now();
    const std::size_t opened_before = flood->opened();
    // 200 correct peers, all connected before any of them sends.
    std::vector<std::unique_ptr<RawLink>> patient;
    for (int i = 0; i < 200; ++i) patient.push_back(std::make_unique<RawLink>(connect_loopback(core.port())));
    for (auto& p : patient) (void)(p->open() && p->send_all(hello_frame(core.token())));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t served = 0;
    std::size_t closed = 0;  // of those not served, the ones the core closed (the rest never heard back in time)
    for (auto& p : patient) {
      if (p->open() && p->next_of("Ready", until)) {
        ++served;
      } else if (p->closed()) {
        ++closed;
      }
    }
    // The plug-in's round trips through the rest of the flood.
    const double flooded_p99 = pong_p99_ms(*plugin, span);
    const std::size_t reopened = flood->opened() - opened_before;
    const auto log_in_flood = avrel::test::log_size(log) - log_before;
    const auto flood_took = std::chrono::steady_clock::now() - flood_started;
    // From the peers' connects on, the counts held back a second written too.
    std::string patients_log = served == 200 ? std::string() : read_file(log);
    patients_log.erase(0, std::min<std::size_t>(patients_log.size(), log_before));
    flood.reset();
    patient.clear();
    // The flood's connections gone: once the core's log stays still across a
    // round trip, their closes are all handled; then the same round trips idle.
    ASSERT_TRUE(eventually([&] {
      const auto before = avrel::test::log_size(log);
      return plugin->send_all(ping_frame(1)) &&
             plugin->next_of("Pong", std::chrono::steady_clock::now() + std::chrono::seconds(30)) &&
             avrel::test::log_size(log) == before;
    }));
    const double idle_p99 = pong_p99_ms(*plugin, std::chrono::seconds(5));
    const double minutes = std::chrono::duration<double>(flood_took).count() / 60.0;
    const double log_per_minute = static_cast<double>(log_in_flood) / minutes;
    std::cout << (reopen ? "reopening" : "holding") << " flood: " << served << " of 200 peers served, Pong p99 "
              << flooded_p99 << " ms in the flood, " << idle_p99 << " ms idle; " << log_in_flood << " bytes of log in "
              << std::chrono::duration<double>(flood_took).count() << " s (" << log_per_minute / 1024.0
              << " KiB a minute); " << reopened << " connects during it\n";
    // The core's log from the peers' connects on says why, each line with the connections it stands for.
    EXPECT_EQ(served, 200U) << closed << " of the " << 200 - served << " peers not served were closed by the core; log:\n"
                            << patients_log.substr(0, 12000);
    EXPECT_GT(flooded_p99, 0.0) << "a Ping went unanswered in the flood; log:\n" << log_tail(core.err());
    EXPECT_GT(idle_p99, 0.0) << "a Ping went unanswered after the flood; log:\n" << log_tail(core.err());
    EXPECT_LT(log_per_minute, 1024.0 * 1024.0);
    EXPECT_TRUE(core.running()) << log_tail(core.err());
  }
}

INSTANTIATE_TEST_SUITE_P(Flood, CoreFlooded, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ReopeningEveryClosedConnection" : "Holding300"; });

// The assembled core with the service stand-in for speech, models and
// weather, at San Fernando with the overlay's lines on: every service the
// factory builds is in use, none is logged as missing, and the activity feed
// reaches the plug-in.
TEST(CoreEndToEnd, TheAssembledCoreRunsItsServices) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nvisual_debug = on\nnetwork_weather = on\n");
  ASSERT_TRUE(core.wait_port_file());
  // The gazetteer loads beside the session: the core stays up until it has.
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                          "expect:Activity:15", "wait-file:" + core.err_file().string() + "=world gazetteer ready",
                          "wait-file:" + core.err_file().string() + "=voice pipeline ready",
                          "wait-file:" + core.err_file().string() +
                              "=system voice ready for when the network voice is down||no system voice installed",
                          "states-off", "shutdown", "expect-close"},
                         "", "--position=-34.4532,-58.5896");
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);

  const std::string err = core.err();
  EXPECT_NE(err.find("voice pipeline ready"), std::string::npos) << err;
  // No service of the start-up is left out of the assembled core.
  EXPECT_EQ(err.find("is not built in this version"), std::string::npos) << err;
  EXPECT_NE(err.find("world gazetteer ready"), std::string::npos) << err;
  EXPECT_TRUE(err.find("system voice ready for when the network voice is down") != std::string::npos ||
              err.find("no system voice installed for this language") != std::string::npos)
      << err;
  EXPECT_NE(err.find("AVREL_WORLD_API_URL points weather"), std::string::npos) << err;
  EXPECT_NE(run.output.find(R"(<- {"type": "Activity")"), std::string::npos) << run.output;
}

// The assembled core with its instructor: the start-up no longer names it as
// missing, and the panel's commands reach it and are answered: the steep
// turn started in the air is briefed and closed on the interphone, and the
// status says a drill is in progress between the two.
TEST(CoreEndToEnd, TheInstructorAnswersThePanel) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  const fs::path root = source_dir();
  std::vector<std::string> env = {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
                                  "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
                                  "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
                                  "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"};
  env.emplace_back("AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt");
  Core core(std::nullopt, "", env, "# settings-format: 2\nnetwork_weather = on\n");
  ASSERT_TRUE(core.wait_port_file());
  // The commands wait for the pipeline: before it, they are only logged as early.
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                          "wait-file:" + core.err_file().string() + "=voice pipeline ready",
                          "instructor:start:", "instructor:Stop ", "state-set:aircraft.on_ground=false",
                          "state-set:phase=\"cruise\"", "state-set:position.elevation_m=900",
                          "state-set:position.agl_m=890", "state-set:position.groundspeed_ms=50",
                          "state-set:position.indicated_airspeed_kt=95", "sync",
                          // The session has read the airborne snapshots, but the sample
                          // worker may not have handed one to the instructor yet (a busy
                          // machine, the first sample's aerodrome loading): until then the
                          // panel's start is refused, silently, as while parked.
                          "drill:steep-turn-left", "expect:TransmissionStart:60",
                          "expect:TransmissionEnd:30",
                          // The brief's chunks may all arrive at once: the closing line
                          // would then wait behind the brief's playback past its own 10 s life.
                          "heard", "instructor:stop", "expect:TransmissionStart:15",
                          "expect:TransmissionEnd:30", "states-off",
                          "shutdown", "expect-close"},
                         "", "--position=-34.4532,-58.5896");
  // A plug-in that stopped early sent no Shutdown: the core then rightly waits
  // for its next connection, and waiting for its exit would only hide the fault.
  ASSERT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);

  const std::string err = core.err();
  EXPECT_NE(err.find("voice pipeline ready"), std::string::npos) << err;
  EXPECT_EQ(err.find("the virtual instructor is not built"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor memory"), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/instructor-memory.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor: unknown drill"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor: unknown command"), std::string::npos) << err;
  EXPECT_NE(err.find("command=start:"), std::string::npos) << err;
  EXPECT_NE(err.find("command=\"Stop \""), std::string::npos) << err;

  // What the plug-in saw: the status after each command, and the drill's
  // opening and closing lines on the interphone.
  std::vector<std::string> lines;
  {
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto after = [&lines](std::string_view sent) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.starts_with("-> ") && l.find(sent) != std::string::npos; });
  };
  const auto next_status = [&lines](std::vector<std::string>::iterator from) {
    return std::find_if(from, lines.end(), [](const std::string& l) {
      return l.starts_with("<- ") && l.find("\"CoreStatus\"") != std::string::npos;
    });
  };
  const auto interphone_starts = [](std::vector<std::string>::iterator from, std::vector<std::string>::iterator to) {
    return std::count_if(from, to, [](const std::string& l) {
      return l.starts_with("<- ") && l.find("\"TransmissionStart\"") != std::string::npos &&
             l.find("\"interphone\"") != std::string::npos;
    });
  };
  // The drill's start as last asked: the earlier asks, if any, were refused.
  const auto last_start = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
    return l.starts_with("-> ") && l.find(R"("command": "start:steep-turn-left")") != std::string::npos;
  });
  const auto start = last_start == lines.rend() ? lines.end() : std::prev(last_start.base());
  const auto stop = after(R"("command": "stop")");
  ASSERT_NE(start, lines.end()) << run.output;
  ASSERT_NE(stop, lines.end()) << run.output;
  ASSERT_LT(start, stop);
  const auto running = next_status(start);
  ASSERT_LT(running, stop) << run.output;
  EXPECT_NE(running->find(R"("instructor": "drill in progress")"), std::string::npos) << *running;
  const auto ended = next_status(stop);
  ASSERT_NE(ended, lines.end()) << run.output;
  EXPECT_EQ(ended->find("drill in progress"), std::string::npos) << *ended;
  EXPECT_GE(interphone_starts(start, stop), 1) << run.output;
  EXPECT_GE(interphone_starts(stop, lines.end()), 1) << run.output;
  // The drill's brief, then its closing line, each logged as a callout.
  const auto brief = err.find("id=brief-");
  const auto closing = err.find("id=drill-debrief");
  EXPECT_NE(brief, std::string::npos) << err;
  EXPECT_NE(closing, std::string::npos) << err;
  EXPECT_LT(brief, closing) << err;
}

// A voiced call the capture can take: harmonics of 140 Hz under a
// syllable-rate envelope between two pauses, 16-bit mono at 16 kHz.
void write_call_wav(const fs::path& path) {
  constexpr std::uint32_t rate = 16'000;
  std::vector<std::int16_t> pcm(rate * 3, 0);
  for (std::uint32_t i = rate * 2 / 5; i < rate * 13 / 5; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * 4.0 * t));
    double s = 0.0;
    for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
    pcm[i] = static_cast<std::int16_t>(9000.0 * envelope * s);
  }
  std::string out = "RIFF";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  u32(36 + bytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(bytes);
  for (const std::int16_t v : pcm) u16(static_cast<std::uint16_t>(v));
  std::ofstream(path, std::ios::binary) << out;
}

// The environment of a core flown at San Fernando against the service and EFB
// stand-ins, its microphone the WAV file given; `more` adds to it.
std::vector<std::string> sadf_flight(const avrel::test::StandIn& standin, const avrel::test::EfbStandIn& efb,
                                     const fs::path& wav, std::vector<std::string> more = {}) {
  const fs::path root = source_dir();
  std::vector<std::string> env{"OPENAI_API_KEY=sk-standin-e2e",
                               "AVREL_OPENAI_API_URL=" + standin.base(),
                               "AVREL_WORLD_API_URL=" + standin.base(),
                               "AVREL_EFB_API_URL=" + efb.base(),
                               "AVREL_EFB_API_KEY=efb-standin-e2e",
                               "AVREL_CAPTURE_WAV=" + wav.string(),
                               "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
                               "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(),
                               "AVREL_SEED=42"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}


// Every logged request of a stand-in to this method and path prefix, each
// body decoded from its Base64.
std::vector<std::string> request_bodies(const std::string& log_json, const std::string& method,
                                        const std::string& prefix, const char* path_key) {
  std::vector<std::string> out;
  const auto log = nlohmann::json::parse(log_json, nullptr, false);
  if (!log.is_array()) return out;
  for (const auto& r : log) {
    if (r.value("method", "") != method || !r.value(path_key, "").starts_with(prefix)) continue;
    out.push_back(avrel::test::base64_decode(r.value("body", "")));
  }
  return out;
}

// What the core asked the voice stand-in to say, one text a line.
std::string said_by_voice(avrel::test::StandIn& standin) {
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  return said;
}

// The pilot's EFB and the session's end through the assembled core: the
// flight plan the EFB holds for San Fernando reaches the controller's
// clearance (its cruising altitude and destination, neither said by the
// pilot), and the summary uploaded at the end carries the aerodrome the
// flight was at and the voice counters of the run (a synthesis retried once).
TEST(CoreEndToEnd, TheEfbPlanReachesTheClearanceAndTheSummaryCarriesTheFlight) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.list("/v1/flight-plans",
           R"({"items": [{"id": "fp-ifr", "status": "filed", "updatedAt": "2026-03-02T08:00:00Z",
                          "aircraftIdentification": "LVABC", "flightRules": "I", "departureAerodrome": "SADF",
                          "destinationAerodrome": "sadm", "cruisingLevel": "A070", "departureTime": "1400"},
                         {"id": "fp-old", "status": "flown", "updatedAt": "2026-03-03T08:00:00Z",
                          "flightRules": "I", "departureAerodrome": "SADF", "destinationAerodrome": "SAEZ",
                          "cruisingLevel": "A090"}]})");
  const std::string call = R"({"text": "San Fernando Ground, LV-ABC, request clearance"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "," + call + "]");
  const std::string intent = R"({"content": "{\"kind\":\"request_clearance\",\"callsign\":\"LV-ABC\"}"})";
  standin.script("POST /v1/chat/completions", "[" + intent + "," + intent + "," + intent + "]");
  standin.script("POST /v1/audio/speech", R"([{"status": 503}])");

  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_call_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  // The aerodromes visited noted every 2 s and the queue sent every second,
  // not every minute and 15 s.
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav, {"AVREL_EFB_AERODROMES_PERIOD_S=2", "AVREL_EFB_UPLOAD_PERIOD_S=1"}),
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // The plans are read once the account answers; the aerodromes visited
  // are noted a period after the link starts, and go out with the summary
  // of the session in progress.
  const auto noted = [&] {
    for (const auto& body : request_bodies(efb.requests(), "PUT", "/v1/plugin/sessions/", "target")) {
      const auto j = nlohmann::json::parse(body, nullptr, false);
      if (j.is_object() && j.value("aerodromesVisited", nlohmann::json::array()).size() == 1) return true;
    }
    return false;
  };
  bool reached = false;
  auto run = plugin_until(core,
                          {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650",
                           "states-on", "wait-file:" + core.err_file().string() + "=flight plans read from the Orvane EFB",
                           "wait-file:" + core.err_file().string() + "=ground controller ready", "sync",
                           "ptt:com1:2000", held_step(core), "states-off", "shutdown", "expect-close:60"},
                          [&] { return said_by_voice(standin).find("seven thousand feet") != std::string::npos && noted(); },
                          reached, "--position=-34.451480,-58.591351");
  EXPECT_TRUE(reached) << said_by_voice(standin) << efb.requests();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  ASSERT_NE(err.find("flight plans read from the Orvane EFB"), std::string::npos) << err;

  // The clearance, as the core asked the voice to say it.
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("seven thousand feet"), std::string::npos) << said << err;
  EXPECT_NE(said.find("cleared to"), std::string::npos) << said;

  // The final summary the EFB received.
  nlohmann::json summary;
  for (const auto& body : request_bodies(efb.requests(), "PUT", "/v1/plugin/sessions/", "target")) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object() && j.value("status", "") == "completed") summary = std::move(j);
  }
  ASSERT_TRUE(summary.is_object()) << "no final summary reached the EFB\n" << err;
  EXPECT_EQ(summary.value("aerodromesVisited", nlohmann::json::array()), nlohmann::json::array({"SADF"}))
      << summary.dump();
  EXPECT_EQ(summary.value("departure", ""), "SADF") << summary.dump();
  ASSERT_TRUE(summary.contains("stats")) << summary.dump();
  EXPECT_GE(summary["stats"].value("retries", 0), 1) << summary.dump();
}

// The plan in the aircraft's navigator, as the plug-in sends it, reaches the
// controller through the real services: parked at San Fernando with a route
// to Morón at 3000 ft and no EFB, the clearance asked for carries the
// navigator's altitude, which the pilot did not say.
// A core at San Fernando with the stand-in's services and `wav` as its
// microphone, the weather and traffic fetches off.
std::unique_ptr<Core> san_fernando_core(const avrel::test::StandIn& standin, const fs::path& wav) {
  const fs::path root = source_dir();
  return std::make_unique<Core>(
      std::nullopt, "",
      std::vector<std::string>{"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
                               "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
                               "AVREL_CAPTURE_WAV=" + wav.string(),
                               "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
                               "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
      "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
}

// A radio check keyed on COM1 at San Fernando once the voice pipeline is
// ready; the plug-in then runs through the steps `then` gives for the core
// (the last ones shut it down). The core is left to be waited for.
struct RadioCheck {
  std::unique_ptr<Core> core;
  Core::Run run;
};
RadioCheck radio_check(avrel::test::StandIn& standin, const std::string& tag,
                       const std::function<std::vector<std::string>(const Core&)>& then) {
  const std::string call = R"({"text": "San Fernando Ground, LV-ABC, radio check"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "]");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_" + tag + "_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  RadioCheck out{san_fernando_core(standin, wav), {0, {}}};
  Core& core = *out.core;
  if (core.wait_port_file()) {
    std::vector<std::string> steps{"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus",
                                   "tune:com1=121.650", "states-on",
                                   "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync",
                                   "ptt:com1:2000"};
    const std::vector<std::string> rest = then(core);
    steps.insert(steps.end(), rest.begin(), rest.end());
    out.run = core.plugin(steps, "", "--position=-34.451480,-58.591351 --quiet-audio");
  } else {
    out.run.code = -1;
    out.run.output = "the core wrote no port file";
  }
  std::error_code ec;
  fs::remove(wav, ec);
  return out;
}

// The first exchange of every flight: a radio check keyed on COM1 at San
// Fernando is heard (the stand-in's recogniser and model), answered in the
// controller's words, said by the voice and played on COM1.
TEST(CoreEndToEnd, ARadioCheckIsAnsweredOnComOne) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  auto [owned, run] = radio_check(standin, "radio_check", [](const Core&) {
    return std::vector<std::string>{"expect:TransmissionStart:60", "expect:AudioChunk:30", "expect:TransmissionEnd:60",
                                    "states-off", "shutdown", "expect-close:60"};
  });
  Core& core = *owned;
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  EXPECT_NE(run.output.find(R"(<- {"type": "TransmissionStart", "channel": "com1")"), std::string::npos) << run.output;
  const std::string said = said_by_voice(standin);
  EXPECT_TRUE(said.find("read you five") != std::string::npos || said.find("loud and clear") != std::string::npos)
      << said << core.err();
}

TEST(CoreEndToEnd, TheNavigatorPlanReachesTheClearance) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  const std::string call = R"({"text": "San Fernando Ground, LV-ABC, request clearance"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "]");
  const std::string intent = R"({"content": "{\"kind\":\"request_clearance\",\"callsign\":\"LV-ABC\"}"})";
  standin.script("POST /v1/chat/completions", "[" + intent + "," + intent + "]");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_navigator_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  auto owned = san_fernando_core(standin, wav);
  Core& core = *owned;
  ASSERT_TRUE(core.wait_port_file());
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650", "states-on",
       "wait-file:" + core.err_file().string() + "=ground controller ready",
       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "plan:SADF,SADM",
       // (no apostrophe: the steps go through the shell in single quotes)
       "wait-file:" + core.err_file().string() + "=flight plan read from the aircraft", "sync",
       "ptt:com1:2000", held_step(core), "states-off", "shutdown", "expect-close:60"},
      [&] { return said_by_voice(standin).find("three thousand feet") != std::string::npos; }, reached,
      "--position=-34.451480,-58.591351");
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  const std::string said = said_by_voice(standin);
  ASSERT_TRUE(reached) << said << err;
  const auto read = err.find("flight plan read from the aircraft's navigator");
  ASSERT_NE(read, std::string::npos) << err;
  const std::string line = err.substr(read, err.find('\n', read) - read);
  EXPECT_NE(line.find("departure=SADF"), std::string::npos) << line;
  EXPECT_NE(line.find("destination=SADM"), std::string::npos) << line;
  // The altitude is the navigator's alone; the pilot asked for a clearance only.
  EXPECT_NE(said.find("cleared to"), std::string::npos) << said;
  EXPECT_NE(said.find("climb three thousand feet"), std::string::npos) << said;
}

// San Fernando's apt.dat gives no transition altitude; its approach unit in
// atc.dat (a Buenos Aires approach whose airspace holds the field) gives
// 3000 ft. The controller takes it: climbing through 3000 ft on the tower the
// crossing call is made, and the 5000 ft the pilot then asks for is given as a
// flight level.
TEST(CoreEndToEnd, TheApproachUnitsTransitionAltitudeReachesTheController) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  avrel::test::StandIn standin;
  const std::string call = R"({"text": "San Fernando Tower, LV-ABC, request climb 5000 feet"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "]");
  const std::string intent =
      R"({"content": "{\"kind\":\"request_level_change\",\"callsign\":\"LV-ABC\",\"altitude_ft\":5000}"})";
  standin.script("POST /v1/chat/completions", "[" + intent + "," + intent + "]");
  const std::string tag = std::to_string(::getpid());
  const fs::path xplane = fs::temp_directory_path() / ("avrel_e2e_atc_units_" + tag);
  std::error_code ec;
  fs::remove_all(xplane, ec);
  fs::copy(source_dir() / "tests/fixtures/xplane-sadf", xplane, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const fs::path units = xplane / "Resources/default scenery/1200 atc data/Earth nav data";
  fs::create_directories(units);
  std::ofstream(units / "atc.dat") << "CONTROLLER\n"
                                      "NAME BUENOS AIRES APPROACH\n"
                                      "ROLE tracon\n"
                                      "FACILITY_ID SABA\n"
                                      "FREQ 11930\n"
                                      "TRANSITION_ALT 3000\n"
                                      "AIRSPACE_POLYGON_BEGIN 0 24500\n"
                                      "POINT -34.20 -58.90\n"
                                      "POINT -34.20 -58.30\n"
                                      "POINT -34.80 -58.30\n"
                                      "POINT -34.80 -58.90\n"
                                      "AIRSPACE_POLYGON_END\n"
                                      "CONTROLLER_END\n";
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_atc_units_" + tag + ".wav");
  write_call_wav(wav);
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "AVREL_CAPTURE_WAV=" + wav.string(), "XPLANE_ROOT=" + xplane.string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  const std::string log = core.err_file().string();
  // Airborne over the field, climbing on the tower: 2700 ft, then 3200 ft.
  const auto climbing_at = [](int elevation_m) {
    return std::vector<std::string>{"state-set:position.elevation_m=" + std::to_string(elevation_m),
                                    "state-set:position.agl_m=" + std::to_string(elevation_m - 3), "sync"};
  };
  std::vector<std::string> steps{"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                                 "states-on", "wait-file:" + log + "=ground controller ready",
                                 "wait-file:" + log + "=voice pipeline ready", "state-set:aircraft.on_ground=false",
                                 "state-set:phase=\"climb\"", "state-set:position.vertical_speed_fpm=600",
                                 "state-set:position.groundspeed_ms=40", "state-set:position.indicated_airspeed_kt=80"};
  for (const int m : {823, 975}) {
    const auto more = climbing_at(m);
    steps.insert(steps.end(), more.begin(), more.end());
  }
  steps.insert(steps.end(), {held_step(core), "ptt:com1:2000", held_step(core, 2), "states-off", "shutdown",
                             "expect-close:60"});
  bool reached = false;
  auto run = plugin_until(
      core, steps,
      {[&] { return said_by_voice(standin).find("transition altitude") != std::string::npos; },
       [&] { return said_by_voice(standin).find("flight level zero five zero") != std::string::npos; }},
      reached, "--position=-34.451480,-58.591351");
  fs::remove(wav, ec);
  fs::remove_all(xplane, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  const std::string said = said_by_voice(standin);
  ASSERT_TRUE(reached) << said << err;
  EXPECT_NE(err.find("CrossedTransitionAltitude { altitude_ft: 3000 }"), std::string::npos) << err;
  EXPECT_NE(said.find("passing the transition altitude, three thousand feet"), std::string::npos) << said;
  EXPECT_NE(said.find("climb to flight level zero five zero"), std::string::npos) << said;
  EXPECT_EQ(said.find("five thousand feet"), std::string::npos) << said;
}

// The key the setup program stores for the EFB account, read from the
// credential store: the link sends it, and no environment variable holds it.
// The Linux core reads a throw-away keyring on a private session bus; the
// Windows core the Wine prefix's Credential Manager, where credential-item.exe
// (the setup program's store, built for Windows: AVREL_E2E_CREDENTIAL_ITEM)
// wrote it before the core starts.
TEST(CoreEndToEnd, TheEfbKeyInTheCredentialStoreLinksTheAccount) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  namespace cs = avrel::common::credential_store;
  const std::string key = "efb-key-from-the-store";
  const std::string name(cs::efb_account_key);
  std::function<void()> forget;
  if (windows_core() != nullptr) {
    const char* writer = std::getenv("AVREL_E2E_CREDENTIAL_ITEM");
    if (writer == nullptr || *writer == '\0') {
      GTEST_SKIP() << "needs credential-item.exe of the Windows tree in AVREL_E2E_CREDENTIAL_ITEM (scripts/windows-core-e2e)";
    }
    ASSERT_EQ(run_to_end({wine_program(), writer, "write", name, key}, wine_environment()), 0);
    forget = [writer, name] { (void)run_to_end({wine_program(), writer, "delete", name}, wine_environment()); };
  } else {
    if (std::getenv("AVREL_TEST_LIBSECRET") == nullptr) GTEST_SKIP() << "runs inside the throw-away keyring only";
    const cs::CredentialStore store = cs::system_store();
    ASSERT_TRUE(store.write_item(name, key).has_value());
    forget = [store, name] { store.delete_key(name); };
  }
  struct Forget {
    std::function<void()>& then;
    ~Forget() { then(); }
  } forget_at_end{forget};
  avrel::test::EfbStandIn efb;
  std::vector<std::string> env{"AVREL_EFB_API_URL=" + efb.base()};
  for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME", "XDG_DATA_HOME"}) {
    if (const char* value = std::getenv(variable)) env.push_back(std::string(variable) + "=" + value);
  }
  Core core(std::nullopt, "", env, "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // The shutdown waits for the key at the EFB stand-in and for the end of the
  // services' assembly (ready or not, the voice pipeline's line says it).
  bool reached = false;
  auto run = plugin_until(core,
                          {"hello", "expect:Ready", held_step(core),
                           "wait-file:" + core.err_file().string() + "=voice pipeline", "shutdown", "expect-close:60"},
                          [&] { return efb.requests().find("Bearer " + key) != std::string::npos; }, reached);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0) << core.err();
  const auto log = nlohmann::json::parse(efb.requests(), nullptr, false);
  ASSERT_TRUE(log.is_array()) << efb.requests();
  std::size_t with_key = 0;
  for (const auto& r : log) {
    if (r.value("head", "").find("Bearer " + key) != std::string::npos) ++with_key;
  }
  EXPECT_TRUE(reached) << log.dump() << core.err();
  EXPECT_GE(with_key, 1U) << log.dump() << core.err();
  EXPECT_EQ(core.err().find(key), std::string::npos) << "the key reached the log";
}

// A flight with the network voice down and the weather read from the network:
// once the first reports are in (the read-ahead runs every 30 s), the pilot
// asks for the QNH, the answer carries the QNH of the METAR the weather
// service gives (not the simulator's), and the system voice says it on COM1
// when every network synthesis fails. The reports are the real-weather kind
// the pilot chose ("atis_source").
// A core whose voice pipeline cannot start (no phrase catalog), with a
// microphone: every press the pilot makes says so once, with the reason,
// never that the pipeline may still be coming.
TEST(CoreEndToEnd, EveryPressSaysWhyThePipelineCouldNotStart) {
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_no_pipeline_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=http://127.0.0.1:9", "AVREL_CAPTURE_WAV=" + wav.string(),
             "AVREL_ASSETS=" + (fs::temp_directory_path() / "avrel-no-phrases-here").string()});
  ASSERT_TRUE(core.wait_port_file());
  ASSERT_TRUE(eventually([&] { return started_up(core.err()); })) << core.err();
  const std::string line = "audio captured but the voice pipeline could not start — the controller cannot answer";
  auto run = core.plugin({"hello", "expect:Ready", "ptt:com1:800", "wait-file:" + core.err_file().string() + "=" + line,
                          "ptt:com2:800", "ptt:com1:800", "ping:3", "close"});
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_TRUE(eventually([&] { return count_of(core.err(), line) >= 3; })) << core.err();
  const std::string err = core.err();
  // The reason the start-up gave, on every press's line.
  const auto lines_with = [&](const std::string& text) {
    std::vector<std::string> found;
    for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) {
      found.push_back(err.substr(at, err.find('\n', at) - at));
    }
    return found;
  };
  const auto unavailable = lines_with("voice pipeline unavailable — the controller cannot answer");
  ASSERT_EQ(unavailable.size(), 1U) << err;
  const std::string reason = unavailable[0].substr(unavailable[0].find("reason=\""));
  ASSERT_GT(reason.size(), 10U) << unavailable[0];
  const auto presses = lines_with(line);
  EXPECT_EQ(presses.size(), 3U) << err;
  for (const auto& press : presses) EXPECT_TRUE(press.ends_with(reason)) << press << "\nnot " << reason;
  EXPECT_EQ(err.find("the airport index may still be building"), std::string::npos) << err;
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0) << core.err();
}

TEST(CoreEndToEnd, TheSystemVoiceSaysTheNetworkQnhWhenTheVoiceIsDown) {
  // Wine installs no SAPI voice: the Windows core there has none to fall back to.
  AVREL_LINUX_CORE_ONLY("system voice");
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  const std::string call = R"({"text": "San Fernando Ground, LV-ABC, request QNH"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "," + call + "]");
  const std::string intent = R"({"content": "{\"kind\":\"request_weather\",\"callsign\":\"LV-ABC\"}"})";
  standin.script("POST /v1/chat/completions", "[" + intent + "," + intent + "," + intent + "]");
  std::string outage = "[";
  for (int i = 0; i < 40; ++i) outage += std::string(i == 0 ? "" : ",") + R"({"status": 503})";
  standin.script("POST /v1/audio/speech", outage + "]");
  standin.script("GET /api/data/metar",
                 R"([{"metars": ["SADF 171100Z 14005KT 9999 FEW042 13/08 Q1017"]},
                     {"metars": ["SADF 171100Z 14005KT 9999 FEW042 13/08 Q1017"]},
                     {"metars": ["SADF 171100Z 14005KT 9999 FEW042 13/08 Q1017"]}])");

  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_weather_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_CAPTURE_WAV=" + wav.string(),
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42",
             // The first prefetch cycle comes before the first sample; the next
             // one 2 s after it, not 30.
             "AVREL_WEATHER_PREFETCH_PAUSE_S=2"},
            "# settings-format: 2\nnetwork_weather = on\natis_source = real\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650",
                          "states-on", "wait-file:" + core.err_file().string() + "=weather prefetched",
                          "ptt:com1:2000", "expect:AudioChunk:30",
                          "wait-file:" + core.err_file().string() + "=speaking with the system voice",
                          // The system voice's own worker must have handed its words back
                          // before the core is shut down.
                          "wait-file:" + core.err_file().string() + "=spoken with the system voice", "states-off",
                          "shutdown", "expect-close:60"},
                         "", "--position=-34.451480,-58.591351 --quiet-audio");
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0) << core.err();
  const std::string err = core.err();
  // Every line the system voice said; the QNH answer is among them.
  std::string said;
  for (auto at = err.find("speaking with the system voice"); at != std::string::npos;
       at = err.find("speaking with the system voice", at + 1)) {
    said += err.substr(at, err.find('\n', at) - at) + "\n";
  }
  ASSERT_FALSE(said.empty()) << err;
  EXPECT_NE(said.find("one seven"), std::string::npos) << said << err;
  EXPECT_EQ(said.find("one three"), std::string::npos) << said;
}

// The core shut down while the system voice is still rendering (every network
// synthesis fails): the shutdown waits for the render, or leaves the runtime
// to it, and the core ends cleanly instead of the render handing its words to
// a runtime already freed.
TEST(CoreEndToEnd, AShutdownWhileTheSystemVoiceRendersEndsCleanly) {
  // Wine installs no SAPI voice: the Windows core there has none to fall back to.
  AVREL_LINUX_CORE_ONLY("system voice");
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  std::string outage = "[";
  for (int i = 0; i < 40; ++i) outage += std::string(i == 0 ? "" : ",") + R"({"status": 503})";
  standin.script("POST /v1/audio/speech", outage + "]");
  auto [owned, run] = radio_check(standin, "system_shutdown", [](const Core& core) {
    return std::vector<std::string>{"wait-file:" + core.err_file().string() + "=speaking with the system voice",
                                    "shutdown", "expect-close:60"};
  });
  Core& core = *owned;
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0) << core.err();
  EXPECT_NE(core.err().find("clean shutdown"), std::string::npos) << core.err();
}

// The controller's own call in the assembled core, as the flight demo shows
// it: parked at San Fernando on Ground, the QNH falls from 1013 to 1009 and,
// once it has held 30 s of simulator time, the controller says the new QNH
// on COM1 without being asked; the pilot's read-back of it is judged
// against the QNH the call gave (not against its spoken words) and found
// correct. The proactive loop watching the aerodrome also fetched the
// field's terrain elevation and openAIP's airspace.
TEST(CoreEndToEnd, TheControllerCallsANewQnhOnComOneUnasked) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  const std::string call = R"({"text": "QNH 1009, LV-ABC"})";
  standin.script("POST /v1/audio/transcriptions", "[" + call + "," + call + "]");
  const std::string readback =
      R"({"content": "{\"kind\":\"readback\",\"callsign\":\"LV-ABC\",\"elements\":[{\"element\":\"qnh_hpa\",\"value\":1009}]}"})";
  standin.script("POST /v1/chat/completions", "[" + readback + "," + readback + "]");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_qnh_call_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  const fs::path sessions = fs::temp_directory_path() / ("avrel_e2e_qnh_sessions_" + std::to_string(::getpid()));
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "OPENAIP_API_KEY=openaip-standin-e2e", "AVREL_SESSION_DIR=" + sessions.string(),
             "AVREL_OPENAI_API_URL=" + standin.base(), "AVREL_WORLD_API_URL=" + standin.base(),
             "AVREL_EFB_API_URL=http://127.0.0.1:9", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42",
             "AVREL_CAPTURE_WAV=" + wav.string()},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650",
                          "states-on", "wait-file:" + core.err_file().string() + "=proactive tower ready", "sync",
                          "qnh:1009", "sync", "sync", "skip:31", "expect:TransmissionStart:30", "expect:TransmissionEnd:30",
                          "sync", "ptt:com1:2000", "expect:TransmissionStart:30", "expect:TransmissionEnd:30",
                          "wait-file:" + core.err_file().string() + "=openAIP airspace", "states-off", "shutdown",
                          "expect-close:60"},
                         "", "--position=-34.451480,-58.591351");
  std::error_code removed;
  fs::remove(wav, removed);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  // Said on COM1, by the tower's unprompted road.
  EXPECT_NE(run.output.find(R"(<- {"type": "TransmissionStart", "channel": "com1")"), std::string::npos)
      << run.output;
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("one zero zero niner"), std::string::npos) << said << err;
  EXPECT_NE(said.find("correct."), std::string::npos) << said << err;
  EXPECT_EQ(said.find("negative"), std::string::npos) << said << err;
  // The session record keeps the call as the controller's unprompted one.
  std::string record;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(sessions, ec)) record += read_file(f.path());
  fs::remove_all(sessions, ec);
  EXPECT_NE(record.find("qnh-update"), std::string::npos) << record;
  // The loop's two world fetches for the aerodrome it watches.
  EXPECT_NE(err.find("terrain elevation"), std::string::npos) << err;
  EXPECT_NE(err.find("openAIP airspace"), std::string::npos) << err;
  EXPECT_NE(err.find("airspace replaced"), std::string::npos) << err;
}

// Every session record line the core wrote under its data folder.
std::string session_records(const fs::path& data) {
  std::string out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".jsonl") out += read_file(it->path());
  }
  return out;
}

// The chatter through the assembled core at San Fernando with COM1 on the
// tower, the simulator's clock running ten times as fast: with `traffic`
// busy and the live density (35 flights around) from the stand-in, the
// plug-in receives a simulated exchange on COM1, its lines rendered and
// recorded as phantom pilot and controller; with `traffic` off nothing is
// said and no density is asked for.
struct ChatterRun {
  std::string output;
  std::string err;
  std::string said;     // the texts the core asked the voice to say
  std::string records;  // the session record
  std::size_t density_fetches = 0;
  int code = -1;
};

ChatterRun chatter_run(const std::string& traffic) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("GET /api/live/flight-positions/light", R"([{"count": 35}])");
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "FLIGHTRADAR24_API_KEY=fr24-standin-e2e",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = on\ntraffic = " + traffic + "\n");
  ChatterRun out;
  if (!core.wait_port_file()) return out;
  // Off, until the chatter's first decision is logged with the level it
  // found; busy, until the exchange's two sides are both recorded.
  const std::vector<std::string> wait =
      traffic == "off" ? std::vector<std::string>{"wait-file:" + core.err_file().string() + "=simulated traffic  "}
                       : std::vector<std::string>{"expect:TransmissionStart:60", held_step(core)};
  std::vector<std::string> steps{"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                                 "clock-rate:10", "states-on"};
  steps.insert(steps.end(), wait.begin(), wait.end());
  steps.insert(steps.end(), {"states-off", "shutdown", "expect-close:60"});
  bool reached = false;
  auto run = plugin_until(
      core, steps,
      [&] {
        const std::string records = session_records(core.data());
        return traffic == "off" || (records.find("phantom-pilot") != std::string::npos &&
                                    records.find("phantom-controller") != std::string::npos);
      },
      reached, "--quiet-audio --position=-34.451480,-58.591351");
  out.code = reached ? run.code : -1;
  out.output = run.output;
  core.wait();
  out.err = core.err();
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) out.said += j.value("input", "") + "\n";
  }
  const auto log = nlohmann::json::parse(standin.requests(), nullptr, false);
  for (const auto& r : log) {
    out.density_fetches += r.value("path", "").starts_with("/api/live/flight-positions/light") ? 1U : 0U;
  }
  out.records = session_records(core.data());
  return out;
}

TEST(CoreEndToEnd, ABusyFrequencyIsHeardOnCom1) {
  const ChatterRun run = chatter_run("busy");
  ASSERT_EQ(run.code, 0) << run.output << run.err;
  EXPECT_NE(run.output.find(R"("type": "TransmissionStart", "channel": "com1")"), std::string::npos) << run.output;
  EXPECT_EQ(run.density_fetches, 1U) << "one density fetch within 900 s of simulator time";
  EXPECT_NE(run.records.find("phantom-pilot"), std::string::npos) << run.records;
  EXPECT_NE(run.records.find("phantom-controller"), std::string::npos) << run.records;
  // The traffic's lines are what the voice was asked to say.
  EXPECT_NE(run.said.find("San Fernando"), std::string::npos) << run.said;
}

TEST(CoreEndToEnd, AFrequencyWithoutTrafficStaysSilent) {
  const ChatterRun run = chatter_run("off");
  ASSERT_EQ(run.code, 0) << run.output << run.err;
  // The chatter was considered on the tower's frequency and found off, and
  // stayed off: the generator is never asked for an exchange then.
  EXPECT_NE(run.err.find("simulated traffic  airport=SADF level=off"), std::string::npos) << run.err;
  EXPECT_EQ(count_of(run.err, "simulated traffic  "), 1U) << run.err;
  EXPECT_EQ(run.output.find("TransmissionStart"), std::string::npos) << run.output;
  EXPECT_EQ(run.records.find("phantom-"), std::string::npos) << run.records;
  EXPECT_TRUE(run.said.empty()) << run.said;
  EXPECT_EQ(run.density_fetches, 0U);
}

}  // namespace

// ---- the EFB live link ------------------------------------------------------------

// The live reports the EFB stand-in received, parsed, in order.
std::vector<nlohmann::json> live_reports(avrel::test::EfbStandIn& efb) {
  std::vector<nlohmann::json> out;
  for (const auto& body : request_bodies(efb.requests(), "PUT", "/v1/plugin/live", "target")) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    j["_bytes"] = body.size();
    out.push_back(std::move(j));
  }
  return out;
}

// The acknowledgements the stand-in holds for one command.
std::vector<nlohmann::json> acks_of(avrel::test::EfbStandIn& efb, const std::string& id) {
  std::vector<nlohmann::json> out;
  const auto box = nlohmann::json::parse(efb.live_mailbox(), nullptr, false);
  if (!box.is_object()) return out;
  for (const auto& a : box.value("acks", nlohmann::json::array())) {
    if (a.value("commandId", "") == id) out.push_back(a);
  }
  return out;
}

// The whole core with its live link on: the fake plug-in flies, the EFB
// stand-in receives a report every second (88 simulator keys, within 32000
// bytes) and posts instructions: a heading while parked is refused
// "on_ground" and nothing is said; airborne it is spoken on COM1 as an "efb"
// transmission whose words come back as the acknowledgement's `said` and in
// the next report's transcript; the same id again is not acted on twice; a
// command posted 121 s ago is refused "expired"; with squawk 7700 set every
// instruction is refused "emergency".
TEST(CoreEndToEnd, TheEfbLiveLinkReportsTheFlightAndSpeaksOrRefusesItsInstructions) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.live(R"({"pollMs": 1000})");
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\nefb_sync = full\n");
  ASSERT_TRUE(core.wait_port_file());
  const fs::path stage = core.data() / "stage";
  std::ofstream(stage) << "start\n";
  auto set_stage = [&](const std::string& text) { std::ofstream(stage, std::ios::app) << text << "\n"; };

  Core::Run run{-1, ""};
  std::thread flying([&] {
    run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.800",
                       "states-on", "wait-file:" + stage.string() + "=airborne", "state-set:aircraft.on_ground=false",
                       "state-set:phase=\"cruise\"", "state-set:position.elevation_m=600",
                       "state-set:position.agl_m=590", "state-set:position.groundspeed_ms=50",
                       "state-set:position.indicated_airspeed_kt=95", "state-set:position.track_true_deg=130",
                       "wait-file:" + stage.string() + "=squawk", "state-set:radios.transponder_code=7700",
                       "wait-file:" + stage.string() + "=done", "states-off", "shutdown", "expect-close:60"},
                      "", "--position=-34.451480,-58.591351");
  });
  auto finish = [&] {
    set_stage("airborne squawk done");
    flying.join();
  };

  // Parked: the first reports, then a heading that is given in the air.
  const bool reporting = eventually([&] { return !live_reports(efb).empty(); });
  efb.live(R"({"commands": [{"id": "cmd-parked-heading", "request": {"kind": "heading", "headingDeg": 269.6}}]})");
  const bool parked_refused = eventually([&] { return !acks_of(efb, "cmd-parked-heading").empty(); });
  if (!reporting || !parked_refused) {
    finish();
    FAIL() << "no live report or acknowledgement\n" << core.err();
  }

  // Airborne: the heading is spoken; one posted 121 s ago is too old.
  set_stage("airborne");
  const auto last_sim = [&](const char* key) {
    const auto reports = live_reports(efb);
    return reports.empty() || !reports.back().contains("sim") ? nlohmann::json() : reports.back()["sim"].value(key, nlohmann::json());
  };
  const bool in_the_air = eventually([&] { return last_sim("onGround") == false; });
  efb.live(R"({"commands": [{"id": "cmd-airborne-heading", "request": {"kind": "heading", "headingDeg": 269.6}},
                            {"id": "cmd-posted-long-ago", "ageMs": 121000,
                             "request": {"kind": "altitude", "altitudeFt": 3000}}]})");
  const bool spoken = eventually([&] { return !acks_of(efb, "cmd-airborne-heading").empty(); });
  // The same command once more: already acted on.
  efb.live(R"({"commands": [{"id": "cmd-airborne-heading", "request": {"kind": "heading", "headingDeg": 269.6}}]})");
  // Handed to the core with the answer to each report: three reports later
  // (an acknowledgement goes with the next one) still acknowledged once.
  const std::size_t reports_then = live_reports(efb).size();
  const bool taken_again = eventually([&] { return live_reports(efb).size() >= reports_then + 3; });

  // A squawk of 7700: no exercises during an emergency.
  set_stage("squawk");
  const bool squawked = eventually([&] { return last_sim("squawk") == "7700"; });
  efb.live(R"({"commands": [{"id": "cmd-during-emergency", "request": {"kind": "heading", "headingDeg": 90}}]})");
  const bool emergency = eventually([&] { return !acks_of(efb, "cmd-during-emergency").empty(); });
  // The heading's words reach a report's transcript.
  const auto said_in_a_transcript = [&](const std::string& said) {
    for (const auto& r : live_reports(efb)) {
      for (const auto& line : r.value("transcript", nlohmann::json::array())) {
        if (line.value("who", "") == "efb" && line.value("text", "") == said) return true;
      }
    }
    return false;
  };
  const auto spoken_acks = acks_of(efb, "cmd-airborne-heading");
  const std::string heading_said = spoken_acks.empty() ? std::string() : spoken_acks[0].value("said", "");
  eventually([&] { return !heading_said.empty() && said_in_a_transcript(heading_said); });
  finish();
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  ASSERT_TRUE(in_the_air && spoken && taken_again && squawked && emergency) << efb.live_mailbox() << "\n" << err;

  auto parked = acks_of(efb, "cmd-parked-heading");
  ASSERT_EQ(parked.size(), 1U) << efb.live_mailbox();
  EXPECT_EQ(parked[0].value("outcome", ""), "refused");
  EXPECT_EQ(parked[0].value("reason", ""), "on_ground") << parked[0].dump();
  EXPECT_FALSE(parked[0].contains("said"));

  auto airborne = acks_of(efb, "cmd-airborne-heading");
  ASSERT_EQ(airborne.size(), 1U) << "acted on twice: " << efb.live_mailbox();
  EXPECT_EQ(airborne[0].value("outcome", ""), "spoken") << airborne[0].dump() << err;
  const std::string said = airborne[0].value("said", "");
  EXPECT_NE(said.find("two seven zero"), std::string::npos) << said;
  EXPECT_FALSE(airborne[0].contains("reason"));

  auto old = acks_of(efb, "cmd-posted-long-ago");
  ASSERT_EQ(old.size(), 1U);
  EXPECT_EQ(old[0].value("reason", ""), "expired");
  EXPECT_EQ(old[0].value("detail", ""), "the command arrived more than two minutes after it was posted");

  auto during = acks_of(efb, "cmd-during-emergency");
  ASSERT_EQ(during.size(), 1U);
  EXPECT_EQ(during[0].value("reason", ""), "emergency");

  // What was said reached the voice once, and COM1 carried it.
  std::size_t voiced = 0;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object() && j.value("input", "") == said) ++voiced;
  }
  EXPECT_EQ(voiced, 1U) << said;
  EXPECT_NE(run.output.find("TransmissionStart"), std::string::npos) << run.output;
  EXPECT_NE(err.find("Orvane EFB live link up"), std::string::npos) << err;

  // Every report: its fixed head, 88 simulator keys, within the cap.
  const auto reports = live_reports(efb);
  ASSERT_GE(reports.size(), 5U);
  const bool transcript_has_it = said_in_a_transcript(said);
  bool flown = false;
  bool squawking = false;
  for (const auto& r : reports) {
    ASSERT_TRUE(r.is_object());
    EXPECT_LE(r.value("_bytes", 0U), 32000U);
    EXPECT_EQ(r.value("schema", 0), 1);
    EXPECT_EQ(r.value("linkVersion", 0), 3);
    EXPECT_EQ(r.value("pluginVersion", ""), "2.41.0-beta");
    EXPECT_EQ(r["aircraft"].value("registration", ""), "LV-ABC");
    ASSERT_TRUE(r["sim"].is_object());
    EXPECT_EQ(r["sim"].size(), 88U) << r["sim"].dump();
    if (!r["sim"].value("onGround", true) && r["sim"].value("altitudeFt", 0.0) == 1969.0) flown = true;
    if (r["sim"].value("squawk", "") == "7700") squawking = true;
  }
  EXPECT_TRUE(transcript_has_it) << reports.back().dump();
  EXPECT_TRUE(flown) << reports.back()["sim"].dump();
  EXPECT_TRUE(squawking);
}

// The live link's failures through the whole core: a 503 takes it down (one
// line), a rate limit while down adds none, the next good exchange brings it
// up (one line), and a rejected key ends it: no request after that one.
TEST(CoreEndToEnd, TheEfbLiveLinkGoesDownComesUpAndEndsAtARejectedKey) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.live(R"({"pollMs": 1000})");
  efb.script("PUT /v1/plugin/live",
             R"([{"status": 503}, {"status": 429, "headers": {"Retry-After": "1"}}, {}, {}, {"status": 401}])");
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\n");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                          "wait-file:" + core.err_file().string() + "=the live link is off for this session",
                          // Its task has ended: nothing can go out after this.
                          "wait-file:" + core.err_file().string() + "=the live link has stopped", "states-off",
                          "shutdown", "expect-close:60"},
                         "", "--position=-34.451480,-58.591351");
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  EXPECT_EQ(count_of(err, "Orvane EFB live link down"), 1U) << err;
  EXPECT_EQ(count_of(err, "Orvane EFB live link up"), 1U) << err;
  EXPECT_EQ(count_of(err, "the Orvane EFB rejected the key — the live link is off for this session"), 1U) << err;
  EXPECT_EQ(request_bodies(efb.requests(), "PUT", "/v1/plugin/live", "target").size(), 5U);
}

namespace {

// The pilot on the intercom through the assembled core: a note to remember,
// distilled by the model into two lines, is filed as one dated line and
// confirmed on the cockpit intercom; the question after it reaches the model
// with that note among its facts, and the answer is said.
TEST(CoreEndToEnd, TheInstructorListensOnTheIntercom) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("POST /v1/audio/transcriptions",
                 R"([{"text": "Remember this: the fuel cap is stiff"}, {"text": "What should I watch before flight?"}])");
  standin.script("POST /v1/chat/completions",
                 R"([{"content": "\"the fuel cap is stiff\nopen it with both hands\""},
                     {"content": "Check that the fuel cap is closed: you noted it is stiff."}])");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_intercom_" + std::to_string(::getpid()) + ".wav");
  const fs::path memory = fs::temp_directory_path() / ("avrel_e2e_memory_" + std::to_string(::getpid()) + ".txt");
  std::error_code ec;
  fs::remove(memory, ec);
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "AVREL_CAPTURE_WAV=" + wav.string(), "AVREL_MEMORY_FILE=" + memory.string(),
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                          "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync",
                          "ptt:interphone:2000", "wait-file:" + core.err_file().string() + "=instructor remembered",
                          "expect:TransmissionEnd:60", "ptt:interphone:2000",
                          "wait-file:" + core.err_file().string() + "=instructor answers", "expect:TransmissionEnd:60",
                          "states-off", "shutdown", "expect-close:60"},
                         "", "--position=-34.451480,-58.591351");
  fs::remove(wav, ec);
  const std::string filed = read_file(memory);
  fs::remove(memory, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  // One dated line under the header: the model's line break folded.
  const std::string note = "the fuel cap is stiff open it with both hands";
  EXPECT_EQ(count_of(filed, note), 1U) << filed;
  EXPECT_EQ(count_of(filed, "\nopen it"), 0U) << filed;
  EXPECT_NE(filed.find("# "), std::string::npos) << filed;

  // What the voice was asked to say, on the intercom.
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("Noted: " + note), std::string::npos) << said << err;
  EXPECT_NE(said.find("Check that the fuel cap is closed"), std::string::npos) << said << err;

  // The question went to the model with the note among its facts.
  const auto asked = request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path");
  bool question_with_note = false;
  for (const auto& body : asked) {
    question_with_note = question_with_note ||
                         (body.find("What should I watch before flight?") != std::string::npos &&
                          body.find(note) != std::string::npos);
  }
  EXPECT_TRUE(question_with_note) << err;
  EXPECT_NE(err.find("instructor remembered"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor answers"), std::string::npos) << err;
}

}  // namespace

namespace {

// The instructor's flight debrief reaches the EFB session summary through the
// running core: the sample worker's instructor step counts the takeoff the
// plug-in's snapshots show and keeps the debrief record where the summary
// uploaded at the end reads it.
TEST(CoreEndToEnd, TheSummaryCarriesTheInstructorsDebrief) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // Parked, then off the ground at 70 kt: one takeoff, on until the
  // instructor step has handed it to the session summary.
  auto run = core.plugin(
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync", "state-set:aircraft.on_ground=false",
       "state-set:position.indicated_airspeed_kt=70", "state-set:position.agl_m=150",
       "wait-file:" + core.err_file().string() + "=takeoffs and landings counted for the session summary  takeoffs=1",
       "states-off", "shutdown", "expect-close:60"},
      "", "--position=-34.451480,-58.591351");
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  nlohmann::json summary;
  for (const auto& body : request_bodies(efb.requests(), "PUT", "/v1/plugin/sessions/", "target")) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object() && j.value("status", "") == "completed") summary = std::move(j);
  }
  ASSERT_TRUE(summary.is_object()) << "no final summary reached the EFB\n" << err;
  ASSERT_TRUE(summary.contains("debrief")) << summary.dump();
  EXPECT_EQ(summary["debrief"].value("takeoffs", -1), 1) << summary.dump();
  EXPECT_EQ(summary["debrief"].value("landings", -1), 0) << summary.dump();
}

}  // namespace

namespace {

// The pilot's EFB message through the assembled core, in English and in
// Spanish: parked at San Fernando, the instructor announces the one message
// the EFB holds and reads it on the intercom (the plug-in receives the
// interphone audio, the voice was asked for its words), and the EFB is told
// it was read.
TEST(CoreEndToEnd, TheInstructorReadsTheEfbMessageOnTheIntercomAndMarksItRead) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  struct Language {
    const char* setting;
    const char* announcement;
    const char* intro;
  };
  for (const Language& lang : {Language{"en", "one new message", "Message from Ops, about Fuel:"},
                               Language{"es", "un mensaje nuevo", "Mensaje de Ops, sobre Fuel:"}}) {
    ReadyStandIn standin;
    avrel::test::EfbStandIn efb;
    efb.messages(R"([{"id": "m-7", "from": "Ops", "subject": "Fuel",
                      "body": "Fuel prices go up on Monday, see https://example.invalid/fuel.",
                      "sentAt": "2026-03-02T08:00:00Z"}])");
    const fs::path root = source_dir();
    Core core(std::nullopt, "",
              {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
               "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
               "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
               "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42",
               "AVREL_EFB_MESSAGES_FIRST_POLL_S=1"},
              std::string("# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nlanguage = ") +
                  lang.setting + "\n");
    ASSERT_TRUE(core.wait_port_file());
    // The first poll a second after the link starts (20 s unset); then the
    // count, the message and its mark-read.
    bool reached = false;
    auto run = plugin_until(
        core,
        {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
         "wait-file:" + core.err_file().string() + "=EFB message read aloud", held_step(core), "states-off",
         "shutdown", "expect-close:60"},
        [&] { return !request_bodies(efb.requests(), "POST", "/v1/plugin/messages/m-7/read", "target").empty(); },
        reached, "--position=-34.451480,-58.591351");
    EXPECT_TRUE(reached) << "the message was not marked read\n" << efb.requests();
    EXPECT_EQ(run.code, 0) << run.output << core.err();
    EXPECT_EQ(core.wait(), 0);
    const std::string err = core.err();
    EXPECT_NE(err.find("EFB message reader ready"), std::string::npos) << err;
    // The first sample started the one ground-school fetch.
    EXPECT_EQ(count_of(err, "ground school read from the Orvane EFB"), 1U) << err;
    EXPECT_EQ(request_bodies(efb.requests(), "GET", "/v1/ground-school", "target").size(), 1U);

    std::string said;
    for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
      const auto j = nlohmann::json::parse(body, nullptr, false);
      if (j.is_object()) said += j.value("input", "") + "\n";
    }
    EXPECT_NE(said.find(lang.announcement), std::string::npos) << lang.setting << "\n" << said << err;
    EXPECT_NE(said.find(lang.intro), std::string::npos) << lang.setting << "\n" << said;
    EXPECT_NE(said.find("Fuel prices go up on Monday"), std::string::npos) << said;
    EXPECT_EQ(said.find("https://"), std::string::npos) << said;
    // The intercom audio reached the plug-in, whole.
    auto on_interphone = [&run](const char* type) {
      std::istringstream lines(run.output);
      std::size_t n = 0;
      for (std::string line; std::getline(lines, line);) {
        n += line.starts_with("<- ") && line.find(std::string("\"") + type + "\"") != std::string::npos &&
                     line.find("\"interphone\"") != std::string::npos
                 ? 1
                 : 0;
      }
      return n;
    };
    EXPECT_GE(on_interphone("TransmissionStart"), 2U) << run.output;
    EXPECT_GE(on_interphone("TransmissionEnd"), 2U) << run.output;
    // Marked read, once, after it was heard.
    EXPECT_EQ(request_bodies(efb.requests(), "POST", "/v1/plugin/messages/m-7/read", "target").size(), 1U)
        << efb.requests();
    EXPECT_NE(err.find("heard=true"), std::string::npos) << err;
  }
}

// A radio call the instructor makes for the pilot, through the assembled
// core: asked on the intercom to request taxi, the instructor calls San
// Fernando Ground on COM1 in the pilot's voice, saying the stand we are at;
// the controller answers the call it heard with the taxi clearance (it need
// not ask where we are), and the instructor reads it back.
TEST(CoreEndToEnd, TheInstructorCallsGroundForThePilot) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "ask ground for taxi"}])");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_delegated_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "AVREL_CAPTURE_WAV=" + wav.string(), "AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\ninstructor_radio = on\n");
  ASSERT_TRUE(core.wait_port_file());
  // The instructor's call, the controller's clearance and the read-back.
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650", "states-on",
       "wait-file:" + core.err_file().string() + "=ground controller ready",
       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync", "ptt:interphone:2000",
       held_step(core), "states-off", "shutdown", "expect-close:60"},
      [&] {
        return said_by_voice(standin).find("readback correct") != std::string::npos &&
               core.err().find("answering the instructor's call") != std::string::npos;
      },
      reached, "--position=-34.451480,-58.591351 --quiet-audio");
  EXPECT_TRUE(reached) << said_by_voice(standin) << core.err();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  const auto call =
      said.find("San Fernando Ground, Lima Victor Alfa Bravo Charlie, Cessna 172, at stand Papa One, request taxi");
  ASSERT_NE(call, std::string::npos) << said << err;
  EXPECT_EQ(said.find("report your position", call), std::string::npos) << said << err;
  const auto answer = said.find("San Fernando Ground, taxi to holding point runway", call);
  ASSERT_NE(answer, std::string::npos) << said << err;
  EXPECT_NE(said.find("Taxi to holding point runway", answer), std::string::npos) << said << err;
  EXPECT_EQ(said.find("That is yours to answer"), std::string::npos) << said << err;
  EXPECT_NE(err.find("answering the instructor's call"), std::string::npos) << err;
  EXPECT_NE(run.output.find("\"channel\": \"com1\""), std::string::npos) << run.output;
}

}  // namespace

namespace {

// Unix milliseconds of a report's "YYYY-MM-DDTHH:MM:SS.mmmZ" time.
std::int64_t utc_ms_of(const std::string& text) {
  std::tm tm{};
  int millis = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &millis) != 7) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + millis;
}

std::vector<std::string> outcomes_of(const std::vector<nlohmann::json>& acks) {
  std::vector<std::string> out;
  for (const auto& a : acks) out.push_back(a.value("outcome", ""));
  return out;
}

// The live link's pause through the whole core, in English and in Spanish:
// airborne, a heading is spoken in the pilot's language; paused, an altitude
// and a heading are held (acknowledged held); the heading withdrawn by the
// service is acknowledged cancelled and never reaches the voice; after the
// pause the altitude is spoken at an exchange at least four seconds later;
// then a 403 ends the link with its refusal text in the log, and no request
// follows it.
TEST(CoreEndToEnd, TheEfbLiveLinkHoldsInstructionsThroughAPauseAndEndsAtARefusedAccount) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  struct Language {
    const char* setting;
    const char* heading_words;  // 269.6 as the controller says it
    const char* climb_words;  // the climb to 3000 ft
    const char* withdrawn_words;  // 90 as it would be said
  };
  for (const Language& lang : {Language{"en", "two seven zero", "climb to three thousand", "zero nine zero"},
                               Language{"es", "rumbo dos siete cero", "ascienda a tres mil", "cero nueve cero"}}) {
    SCOPED_TRACE(lang.setting);
    ReadyStandIn standin;
    avrel::test::EfbStandIn efb;
    efb.live(R"({"pollMs": 1000})");
    const fs::path root = source_dir();
    Core core(std::nullopt, "",
              {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
               "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
               "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
               "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
              std::string("# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\n"
                          "efb_sync = full\nlanguage = ") +
                  lang.setting + "\n");
    ASSERT_TRUE(core.wait_port_file());
    const fs::path stage = core.data() / "stage";
    std::ofstream(stage) << "start\n";
    auto set_stage = [&](const std::string& text) { std::ofstream(stage, std::ios::app) << text << "\n"; };

    Core::Run run{-1, ""};
    std::thread flying([&] {
      run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.800",
                         "state-set:aircraft.on_ground=false", "state-set:phase=\"cruise\"",
                         "state-set:position.elevation_m=600", "state-set:position.agl_m=590",
                         "state-set:position.groundspeed_ms=50", "state-set:position.indicated_airspeed_kt=95",
                         "state-set:position.track_true_deg=130", "states-on",
                         "wait-file:" + stage.string() + "=pause", "state-set:paused=true",
                         "wait-file:" + stage.string() + "=resume", "state-set:paused=false",
                         "wait-file:" + stage.string() + "=done", "states-off", "shutdown", "expect-close:60"},
                        "", "--position=-34.451480,-58.591351");
    });
    auto finish = [&] {
      set_stage("pause resume done");
      flying.join();
    };
    auto fail = [&](const std::string& what) {
      finish();
      return ::testing::AssertionFailure() << what << "\n" << efb.live_mailbox() << "\n" << core.err();
    };
    auto paused_in = [](const nlohmann::json& r) { return r.is_object() && r["sim"].value("paused", false); };

    // Airborne: the heading in the pilot's language.
    if (!eventually([&] { return !live_reports(efb).empty(); })) {
      ASSERT_TRUE(fail("no live report"));
    }
    efb.live(R"({"commands": [{"id": "cmd-airborne-heading", "request": {"kind": "heading", "headingDeg": 269.6}}]})");
    if (!eventually([&] { return !acks_of(efb, "cmd-airborne-heading").empty(); })) {
      ASSERT_TRUE(fail("the heading was not acknowledged"));
    }

    // Paused: two instructions held, one of them withdrawn.
    set_stage("pause");
    if (!eventually([&] {
          const auto reports = live_reports(efb);
          return !reports.empty() && paused_in(reports.back());
        })) {
      ASSERT_TRUE(fail("no paused report"));
    }
    efb.live(R"({"commands": [{"id": "cmd-held-altitude", "request": {"kind": "altitude", "altitudeFt": 3000}},
                              {"id": "cmd-held-withdrawn", "request": {"kind": "heading", "headingDeg": 90}}]})");
    if (!eventually([&] {
          return !acks_of(efb, "cmd-held-altitude").empty() && !acks_of(efb, "cmd-held-withdrawn").empty();
        })) {
      ASSERT_TRUE(fail("nothing held"));
    }
    efb.live(R"({"cancel": ["cmd-held-withdrawn"]})");
    if (!eventually([&] { return acks_of(efb, "cmd-held-withdrawn").size() == 2; })) {
      ASSERT_TRUE(fail("the withdrawn instruction was not cancelled"));
    }
    // Two more paused exchanges go by: nothing is released while paused.
    const std::size_t paused_reports = live_reports(efb).size();
    if (!eventually([&] { return live_reports(efb).size() >= paused_reports + 2; })) {
      ASSERT_TRUE(fail("the paused link stopped reporting"));
    }
    const auto still_held = acks_of(efb, "cmd-held-altitude");

    const auto resumed_no_sooner = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    set_stage("resume");
    if (!eventually([&] { return acks_of(efb, "cmd-held-altitude").size() == 2; })) {
      ASSERT_TRUE(fail("the held altitude was not released"));
    }
    // The account refused: the link ends.
    efb.script("PUT /v1/plugin/live",
               R"([{"status": 403, "json": {"error": {"code": "account_suspended", "message": "suspended"}}}])");
    const bool refused = eventually(
        [&] { return core.err().find("the Orvane EFB refused this account") != std::string::npos; });
    const std::size_t puts_at_refusal = request_bodies(efb.requests(), "PUT", "/v1/plugin/live", "target").size();
    // Its task has ended while the session goes on: nothing can go out after this.
    const bool stopped = eventually([&] { return core.err().find("the live link has stopped") != std::string::npos; });
    finish();
    EXPECT_EQ(run.code, 0) << run.output << core.err();
    EXPECT_EQ(core.wait(), 0);
    const std::string err = core.err();
    ASSERT_TRUE(refused) << err;
    EXPECT_TRUE(stopped) << err;

    const auto heading = acks_of(efb, "cmd-airborne-heading");
    ASSERT_EQ(heading.size(), 1U);
    EXPECT_EQ(heading[0].value("outcome", ""), "spoken") << heading[0].dump() << err;
    EXPECT_NE(heading[0].value("said", "").find(lang.heading_words), std::string::npos) << heading[0].dump();

    EXPECT_EQ(outcomes_of(still_held), std::vector<std::string>{"held"});
    const auto altitude = acks_of(efb, "cmd-held-altitude");
    EXPECT_EQ(outcomes_of(altitude), (std::vector<std::string>{"held", "spoken"}));
    const std::string said = altitude.back().value("said", "");
    EXPECT_NE(said.find(lang.climb_words), std::string::npos) << said;
    EXPECT_EQ(outcomes_of(acks_of(efb, "cmd-held-withdrawn")), (std::vector<std::string>{"held", "cancelled"}));

    // Released no sooner than four seconds after the pause ended, which was
    // after the test let the plug-in end it.
    EXPECT_GE(utc_ms_of(altitude.back().value("at", "")) - resumed_no_sooner, 4000) << altitude.back().dump();

    // The voice heard the two spoken instructions, once each (in the words
    // it is given, which spell some abbreviations out), and never the
    // withdrawn one.
    std::size_t heard_heading = 0;
    std::size_t heard_altitude = 0;
    std::string inputs;
    for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
      const auto j = nlohmann::json::parse(body, nullptr, false);
      if (!j.is_object()) continue;
      const std::string input = j.value("input", "");
      inputs += input + "\n";
      if (input.find(lang.heading_words) != std::string::npos) ++heard_heading;
      if (input.find(lang.climb_words) != std::string::npos) ++heard_altitude;
      EXPECT_EQ(input.find(lang.withdrawn_words), std::string::npos) << input;
    }
    EXPECT_EQ(heard_heading, 1U) << inputs;
    EXPECT_EQ(heard_altitude, 1U) << said << "\n" << inputs;

    // The refusal ends the link: its text logged once, no request after it.
    EXPECT_EQ(count_of(err, "the Orvane EFB refused this account — the live link is off for this session"), 1U)
        << err;
    EXPECT_NE(err.find("account_suspended"), std::string::npos) << err;
    EXPECT_EQ(request_bodies(efb.requests(), "PUT", "/v1/plugin/live", "target").size(), puts_at_refusal);
  }
}


// A precision radar approach ordered through the live link, talked down by
// the running core: San Fernando's runway 05 from the fixture's scenery (its
// tower on COM1, so the controller works it from 8 NM out), the
// aircraft placed on its final at 7.8, 6.8, 5.8 and 4.8 NM on the glide path.
// Each gate's call reaches the voice as an "efb" transmission; an altitude
// instruction spoken meanwhile leaves the approach running, a heading ends
// it without a word.
TEST(CoreEndToEnd, TheEfbRadarApproachCallsItsGatesUntilAHeadingEndsIt) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.live(R"({"pollMs": 1000})");
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\nefb_sync = full\n");
  ASSERT_TRUE(core.wait_port_file());
  // Runway 05's threshold and its far end in the fixture's apt.dat; the
  // final's points on a flat earth, which is close enough over 8 NM.
  const double lat05 = -34.458108;
  const double lon05 = -58.596694;
  const double coslat = std::cos(lat05 * std::numbers::pi / 180.0);
  const double course = std::atan2((-58.582506 - lon05) * coslat, -34.448292 - lat05);
  auto on_final = [&](double nm) {
    const double lat = lat05 - nm / 60.0 * std::cos(course);
    const double lon = lon05 - nm / 60.0 * std::sin(course) / coslat;
    const double feet = 10.0 + 50.0 + nm * 6076.115 * std::tan(3.0 * std::numbers::pi / 180.0);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.7f", lat);
    std::vector<std::string> steps{std::string("state-set:position.latitude_deg=") + buf};
    std::snprintf(buf, sizeof buf, "%.7f", lon);
    steps.push_back(std::string("state-set:position.longitude_deg=") + buf);
    std::snprintf(buf, sizeof buf, "%.1f", feet * 0.3048);
    steps.push_back(std::string("state-set:position.elevation_m=") + buf);
    std::snprintf(buf, sizeof buf, "%.1f", feet * 0.3048 - 3.0);
    steps.push_back(std::string("state-set:position.agl_m=") + buf);
    return steps;
  };
  const fs::path stage = core.data() / "stage";
  std::ofstream(stage) << "start\n";
  auto set_stage = [&](const std::string& text) { std::ofstream(stage, std::ios::app) << text << "\n"; };
  std::vector<std::string> steps{"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                                 "state-set:aircraft.on_ground=false", "state-set:phase=\"approach\"",
                                 "state-set:position.groundspeed_ms=45", "state-set:position.indicated_airspeed_kt=90",
                                 "state-set:position.track_true_deg=50", "state-set:position.heading_true_deg=50"};
  for (auto& s : on_final(7.8)) steps.push_back(std::move(s));
  steps.push_back("states-on");
  for (const auto& [gate, nm] : std::vector<std::pair<std::string, double>>{{"seven", 6.8}, {"six", 5.8}, {"five", 4.8}}) {
    steps.push_back("wait-file:" + stage.string() + "=" + gate);
    for (auto& s : on_final(nm)) steps.push_back(std::move(s));
  }
  steps.push_back("wait-file:" + stage.string() + "=done");
  for (const char* s : {"states-off", "shutdown", "expect-close:60"}) steps.push_back(s);

  Core::Run run{-1, ""};
  std::thread flying([&] { run = core.plugin(steps); });
  auto finish = [&] {
    set_stage("seven six five done");
    flying.join();
  };
  auto heard = [&](const std::string& words) {
    std::size_t n = 0;
    for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
      const auto j = nlohmann::json::parse(body, nullptr, false);
      if (j.is_object() && j.value("input", "").find(words) != std::string::npos) ++n;
    }
    return n;
  };
  auto fail = [&](const std::string& what) {
    finish();
    return ::testing::AssertionFailure() << what << "\n" << efb.live_mailbox() << "\n" << core.err();
  };

  if (!eventually([&] { return !live_reports(efb).empty(); })) {
    ASSERT_TRUE(fail("no live report"));
  }
  efb.live(R"({"commands": [{"id": "cmd-par-approach", "request": {"kind": "approach", "approach": "par", "runway": "05"}}]})");
  if (!eventually([&] { return heard("eight miles") > 0; })) {
    ASSERT_TRUE(fail("no eight-mile call"));
  }
  set_stage("seven");
  if (!eventually([&] { return heard("seven miles") > 0; })) {
    ASSERT_TRUE(fail("no seven-mile call"));
  }
  efb.live(R"({"commands": [{"id": "cmd-par-altitude", "request": {"kind": "altitude", "altitudeFt": 2000}}]})");
  if (!eventually([&] { return !acks_of(efb, "cmd-par-altitude").empty(); })) {
    ASSERT_TRUE(fail("the altitude was not acknowledged"));
  }
  set_stage("six");
  const bool six = eventually([&] { return heard("six miles") > 0; });
  efb.live(R"({"commands": [{"id": "cmd-par-heading", "request": {"kind": "heading", "headingDeg": 50}}]})");
  const bool heading_acked = eventually([&] { return !acks_of(efb, "cmd-par-heading").empty(); });
  // Flown on to five miles: three exchanges of the link later the core has
  // had its samples there for a while, and still calls no gate.
  const std::size_t reports_at_six = live_reports(efb).size();
  set_stage("five");
  eventually([&] { return live_reports(efb).size() >= reports_at_six + 3; });
  finish();
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  const auto start = acks_of(efb, "cmd-par-approach");
  ASSERT_EQ(start.size(), 1U);
  EXPECT_EQ(start[0].value("outcome", ""), "spoken") << start[0].dump() << err;
  EXPECT_EQ(outcomes_of(acks_of(efb, "cmd-par-altitude")), std::vector<std::string>{"spoken"});
  EXPECT_TRUE(six) << "the altitude ended the approach\n" << err;
  ASSERT_TRUE(heading_acked) << err;
  EXPECT_EQ(outcomes_of(acks_of(efb, "cmd-par-heading")), std::vector<std::string>{"spoken"});
  // Each gate once; after the heading, no gate and no end line.
  EXPECT_EQ(heard("eight miles"), 1U);
  EXPECT_EQ(heard("seven miles"), 1U);
  EXPECT_EQ(heard("six miles"), 1U);
  EXPECT_EQ(heard("five miles"), 0U);
  EXPECT_EQ(err.find("radar approach ended"), std::string::npos) << err;
  // The calls came back to the service as efb lines of the transcript.
  bool call_in_transcript = false;
  for (const auto& r : live_reports(efb)) {
    for (const auto& line : r.value("transcript", nlohmann::json::array())) {
      if (line.value("who", "") == "efb" && line.value("text", "").find("seven miles") != std::string::npos) {
        call_in_transcript = true;
      }
    }
  }
  EXPECT_TRUE(call_in_transcript);
}


// The live link follows its setting while the core runs: off, the flight
// goes unreported however long it lasts; switched on from the panel, the
// first report follows within about five seconds.
TEST(CoreEndToEnd, TheEfbLiveLinkStartsWhenItsSettingIsSwitchedOn) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  const fs::path root = source_dir();
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = off\n");
  ASSERT_TRUE(core.wait_port_file());
  const fs::path stage = core.data() / "stage";
  std::ofstream(stage) << "start\n";
  Core::Run run{-1, ""};
  std::thread flying([&] {
    run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                       "wait-file:" + stage.string() + "=switch", "set:efb_live=on",
                       "wait-file:" + stage.string() + "=done", "states-off", "shutdown", "expect-close:60"},
                      "", "--position=-34.451480,-58.591351");
  });
  auto puts = [&] { return request_bodies(efb.requests(), "PUT", "/v1/plugin/live", "target").size(); };
  // The link's task has read the setting and stays off.
  const bool read_off = eventually(
      [&] { return core.err().find("the live link is off until its setting is switched on") != std::string::npos; });
  const std::size_t while_off = puts();
  const auto switched = std::chrono::steady_clock::now();
  std::ofstream(stage, std::ios::app) << "switch\n";
  const bool reported = eventually([&] { return puts() > 0; });
  const auto waited = std::chrono::steady_clock::now() - switched;
  std::ofstream(stage, std::ios::app) << "done\n";
  flying.join();
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  // The EFB's reader of the session records ended with the flight: the
  // runtime settled and was taken down, every thread of it joined.
  EXPECT_EQ(core.err().find("a blocking job was still running at shutdown"), std::string::npos) << core.err();
  EXPECT_TRUE(read_off) << core.err();
  EXPECT_EQ(while_off, 0U);
  ASSERT_TRUE(reported) << core.err();
  // The setting is read every 5 s while off; the exchange and the poll of
  // the stand-in's log add a little.
  EXPECT_LE(waited, std::chrono::milliseconds(15000));
}

}  // namespace

// ---- the instructor's call on a busy frequency ---------------------------------------------

namespace {

// The instructor relays the pilot's words through the language model and
// makes the call the model read, while the frequency is busy with simulated
// traffic: from the instructor's transmission the chatter keeps off COM1 for
// 20 s of simulator time. The simulator's clock is stopped across the call,
// and moved on past the quiet period of the pilot's key press before the
// instructor transmits, so that nothing but the call's hold keeps an overdue
// traffic exchange off the air; it then moves on past the hold and the
// chatter comes back.
TEST(CoreEndToEnd, TheInstructorsRelayedCallHoldsTheChatterOff) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("GET /api/live/flight-positions/light", R"([{"count": 35}])");
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "tell them what we need"}])");
  // The model answers only once the plug-in has moved the clock past the
  // quiet period the pilot's key press starts (and the core has read it), so
  // that the instructor transmits after it however slowly the machine runs;
  // the hold is a few steps of the plug-in, far inside the model's deadline.
  const fs::path released =
      fs::temp_directory_path() / ("avrel_e2e_relayed_" + std::to_string(::getpid()) + ".released");
  std::error_code ec;
  fs::remove(released, ec);
  standin.script("POST /v1/chat/completions", R"([{"hold_until_file": ")" + released.string() +
                                                  R"(", "content": "{\"kind\":\"request_traffic\"}"}])");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_relayed_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "FLIGHTRADAR24_API_KEY=fr24-standin-e2e", "AVREL_CAPTURE_WAV=" + wav.string(),
             "AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = on\ntraffic = busy\ninstructor_radio = on\n");
  ASSERT_TRUE(core.wait_port_file());
  const std::string err_file = core.err_file().string();
  // The first traffic exchange; the traffic off while the clock jumps past
  // the next one, so it is overdue when the traffic comes back on; the
  // clock stopped for the call.
  // On past the hold until the chatter is back on record.
  const auto chatter_after_call = [&core] {
    bool called = false;
    std::istringstream lines(session_records(core.data()));
    for (std::string line; std::getline(lines, line);) {
      const auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_object()) continue;
      const std::string speaker = j.value("speaker", "");
      called = called || speaker == "instructor-on-radio";
      if (called && speaker.starts_with("phantom-")) return true;
    }
    return false;
  };
  // The first exchange's two sides on record before the traffic goes off.
  const auto first_exchange = [&core] {
    const std::string records = session_records(core.data());
    return records.find("phantom-pilot") != std::string::npos && records.find("phantom-controller") != std::string::npos;
  };
  // Each change is read (`sync`) before the next; with the clock stopped
  // the traffic back on finds the call's hold keeping it off (logged), and
  // only the clock moved past the hold lets it on.
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650", "clock-rate:10",
       "states-on", "expect:TransmissionStart:20", held_step(core, 1), "set:traffic=off", "sync", "skip:120", "sync",
       "clock-rate:0", "sync", "ptt:interphone:2000", "sync", "skip:25", "sync", "touch:" + released.string(),
       "wait-file:" + err_file + "=instructor transmitting for the pilot", "set:traffic=busy",
       "wait-file:" + err_file + "=simulated traffic held for the instructor on the frequency", "skip:30",
       held_step(core, 2), "states-off", "shutdown", "expect-close:60"},
      {first_exchange, chatter_after_call}, reached, "--position=-34.451480,-58.591351 --quiet-audio");
  fs::remove(released, ec);
  fs::remove(wav, ec);
  EXPECT_TRUE(reached) << session_records(core.data()) << core.err();
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  // The model was asked to read the relayed words, and its reading is the call made.
  const auto asked = request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path");
  ASSERT_EQ(asked.size(), 1U) << err;
  EXPECT_NE(asked[0].find("tell them what we need"), std::string::npos) << asked[0];
  EXPECT_NE(err.find("relayed request interpreted"), std::string::npos) << err;
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("San Fernando Ground, Lima Victor Alfa Bravo Charlie, request traffic information"),
            std::string::npos)
      << said << err;

  // The records in order: chatter before the call, then none until the clock
  // moved past the hold, which kept the traffic off once it was back on.
  const std::string held_line = "simulated traffic held for the instructor on the frequency";
  EXPECT_EQ(count_of(err, held_line), 1U) << err;
  const std::optional<std::uint64_t> held_at = logged_at_ms(err, held_line);
  ASSERT_TRUE(held_at) << err;
  std::optional<std::uint64_t> call_at;
  std::size_t chatter_before = 0;
  std::optional<std::uint64_t> chatter_after;
  std::istringstream lines(session_records(core.data()));
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    const std::string speaker = j.value("speaker", "");
    const std::uint64_t at = j.value("at_ms", std::uint64_t{0});
    if (speaker == "instructor-on-radio" && !call_at) {
      EXPECT_EQ(j.value("template", ""), "pilot-traffic-request") << line;
      call_at = at;
    } else if (speaker.starts_with("phantom-")) {
      if (!call_at) {
        ++chatter_before;
      } else if (!chatter_after) {
        chatter_after = at;
      }
    }
  }
  ASSERT_TRUE(call_at) << err;
  EXPECT_GE(chatter_before, 1U) << "the frequency was busy before the call";
  ASSERT_TRUE(chatter_after) << "the chatter comes back once the clock passes the hold\n" << err;
  EXPECT_GT(*chatter_after, *held_at) << "no traffic exchange while the instructor's call held the frequency";
}

}  // namespace

namespace {

// The instructor's picture in the running core after a clearance: the pilot
// asks Ground for the IFR clearance of the plan the EFB holds (7000 ft), then
// on the intercom for the takeoff briefing and a question. The briefing is
// built from the cleared altitude, the squawk the controller gave and the
// plan's destination, and the
// FACTS block the language model receives tells that squawk, the aerodrome's
// elevation, its runways and the runway in use from the aerodrome's record.
TEST(CoreEndToEnd, TheInstructorsPictureCarriesTheClearance) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.list("/v1/flight-plans",
           R"({"items": [{"id": "fp-ifr", "status": "filed", "updatedAt": "2026-03-02T08:00:00Z",
                          "aircraftIdentification": "LVABC", "flightRules": "I", "departureAerodrome": "SADF",
                          "destinationAerodrome": "sadm", "cruisingLevel": "A070", "departureTime": "1400"}]})");
  standin.script("POST /v1/audio/transcriptions",
                 R"([{"text": "San Fernando Ground, LV-ABC, request clearance"},
                     {"text": "Give me the takeoff briefing"},
                     {"text": "What should I know about this airport?"}])");
  // The clearance request is the keyword rules' own; the model answers the question.
  standin.script("POST /v1/chat/completions", R"([{"content": "Expect a short taxi to the holding point."}])");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_picture_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav, {"AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt"}),
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // The plans are read once the account answers; the clearance is asked for
  // after that, and the intercom after the clearance is said. Each answer is
  // waited for, then listened to to its end as a pilot would.
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650", "states-on",
       "wait-file:" + core.err_file().string() + "=flight plans read from the Orvane EFB",
       "wait-file:" + core.err_file().string() + "=ground controller ready", "sync", "ptt:com1:2000",
       held_step(core, 1), "heard", "ptt:interphone:2000", held_step(core, 2), "heard", "ptt:interphone:2000",
       held_step(core, 3), "states-off", "shutdown", "expect-close:60"},
      {[&] { return said_by_voice(standin).find("seven thousand feet") != std::string::npos; },
       [&] { return core.err().find("take-off briefing data") != std::string::npos; },
       // The answer is logged before its words go to the voice: wait for the words.
       [&] {
         return core.err().find("instructor answers") != std::string::npos &&
                said_by_voice(standin).find("Expect a short taxi to the holding point.") != std::string::npos;
       }},
      reached, "--position=-34.451480,-58.591351");
  EXPECT_TRUE(reached) << said_by_voice(standin) << core.err();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  ASSERT_NE(said.find("seven thousand feet"), std::string::npos) << said << err;

  // The briefing's data: the cleared altitude, the controller's squawk and
  // the runway's heading from the aerodrome's record.
  const auto data_at = err.find("take-off briefing data");
  ASSERT_NE(data_at, std::string::npos) << err;
  const std::string data = err.substr(data_at, err.find('\n', data_at) - data_at);
  EXPECT_NE(data.find("initial_altitude_ft=7000"), std::string::npos) << data;
  const auto runway_at = data.find(" runway=");
  ASSERT_NE(runway_at, std::string::npos) << data;
  const std::string runway = data.substr(runway_at + 8, 2);
  EXPECT_TRUE(runway == "05" || runway == "23") << data;
  EXPECT_EQ(data.find("runway_heading=-"), std::string::npos) << data;
  EXPECT_EQ(data.find("departure=unknown"), std::string::npos) << data;  // toward the plan's destination
  const auto squawk_at = data.find("squawk=");
  ASSERT_NE(squawk_at, std::string::npos) << data;
  const std::string squawk = data.substr(squawk_at + 7, data.find(' ', squawk_at) - squawk_at - 7);
  ASSERT_TRUE(!squawk.empty() && squawk.size() <= 4 && squawk.find_first_not_of("01234567") == std::string::npos)
      << data;

  // The question's FACTS, as the model stand-in received them.
  std::string facts;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path")) {
    if (body.find("What should I know about this airport?") == std::string::npos) continue;
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) continue;
    for (const auto& m : j.value("messages", nlohmann::json::array())) {
      if (m.is_object() && m.contains("content") && m["content"].is_string()) {
        facts += m["content"].get<std::string>() + "\n";
      }
    }
  }
  ASSERT_FALSE(facts.empty()) << err;
  EXPECT_NE(facts.find("assigned " + std::string(4 - squawk.size(), '0') + squawk), std::string::npos) << facts;
  EXPECT_NE(facts.find("AIRPORT: SADF San Fernando, elevation 10 ft, runway in use " + runway +
                       ", runways 05, 23, longest 1698 m"),
            std::string::npos)
      << facts;
  EXPECT_NE(said.find("Expect a short taxi to the holding point."), std::string::npos) << said << err;
}

}  // namespace

namespace {

// ---- transit runs ------------------------------------------------------------------

// A novice's plan at San Fernando: the route clearance (read back), then the
// QNH (reported).
constexpr const char* kTransitPlan = R"([{"id": "tp-sadf-novice", "name": "San Fernando circuit",
    "departure": "SADF", "destination": "SADF", "pilotLevel": "novice",
    "steps": [{"id": "st-clearance", "action": {"kind": "clearance", "limit": "SADF", "squawk": "4521"}},
              {"id": "st-qnh", "action": {"kind": "command", "command": {"kind": "qnh"}},
               "completion": "report"}]}])";

struct TransitCase {
  const char* language;
  const char* request;   // the pilot's call for the transit
  const char* readback;  // the clearance read back
  const char* report;    // the tower's request to report, as said
  const char* question;  // asked on the intercom while the run flies
  const char* started;   // a piece of the instructor's line as the run starts
  const char* aborted;   // the instructor's line as the EFB ends it
  const char* progress;  // the run as the question's facts tell it
  const char* novice;
};

// The runs the stand-in stored, by id.
nlohmann::json stored_runs(avrel::test::EfbStandIn& efb) {
  auto j = nlohmann::json::parse(efb.stored_runs(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// The run stored with this id; null when none.
nlohmann::json stored_run(avrel::test::EfbStandIn& efb, const std::string& id) {
  const nlohmann::json runs = stored_runs(efb);
  const auto at = runs.find(id);
  return at == runs.end() ? nlohmann::json() : *at;
}

// The whole core flies a transit run armed in the EFB: the pilot's call
// starts it and is answered by one "transit-said" transmission (the
// clearance with its squawk); the read-back moves the run to its second
// step; the EFB's visibility drop is written into the simulator and its
// abort puts everything back (TransitEnded) and leaves the run, aborted
// "efb" with the pilot's words in its transcript, stored by the service.
void fly_transit(const TransitCase& c) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.plans(kTransitPlan);
  efb.live(R"({"pollMs": 1000, "transit": {"planId": "tp-sadf-novice", "armedAt": "2026-03-02T08:00:00.000Z"}})");
  standin.script("POST /v1/audio/transcriptions", std::string("[{\"text\": \"") + c.request + "\"}, {\"text\": \"" +
                                                      c.readback + "\"}, {\"text\": \"" + c.question + "\"}]");
  const std::string request = R"({"content": "{\"kind\":\"request_clearance\",\"callsign\":\"LV-ABC\"}"})";
  const std::string readback = R"({"content": "{\"kind\":\"readback\",\"callsign\":\"LV-ABC\"}"})";
  const std::string answer = R"({"content": "Set the QNH and report."})";
  standin.script("POST /v1/chat/completions", "[" + request + "," + readback + "," + answer + "]");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_transit_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav),
            std::string("# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\n"
                        "efb_sync = full\nlanguage = ") +
                c.language + "\n");
  ASSERT_TRUE(core.wait_port_file());
  const fs::path stage = core.data() / "stage";
  std::ofstream(stage) << "start\n";
  Core::Run run{-1, ""};
  std::thread flying([&] {
    run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                       "states-on", "wait-file:" + core.err_file().string() + "=transit: waiting for the pilot to call",
                       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync", "ptt:com1:2000",
                       "wait-file:" + stage.string() + "=readback", "ptt:com1:2000",
                       "wait-file:" + stage.string() + "=question", "ptt:interphone:2000",
                       "wait-file:" + stage.string() + "=done", "expect:TransitEnded:60", "states-off", "shutdown",
                       "expect-close:60"},
                      "", "--position=-34.451480,-58.591351");
  });
  auto finish = [&] {
    std::ofstream(stage, std::ios::app) << "readback question done\n";
    flying.join();
    std::error_code ec;
    fs::remove(wav, ec);
  };
  // The call: the run starts, and its first report reaches the service.
  std::string run_id;
  const bool started = eventually([&] {
    const nlohmann::json runs = stored_runs(efb);
    for (auto it = runs.begin(); it != runs.end(); ++it) {
      if (it->is_object() && it->value("status", "") == "in_progress") run_id = it.key();
    }
    return !run_id.empty();
  }, std::chrono::seconds(60));
  if (!started) {
    finish();
    FAIL() << "the run never started\n" << core.err();
  }
  // The EFB's skip of this run spelt in capitals is for no run being flown.
  std::string shouted = run_id;
  for (char& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  efb.live(R"({"commands": [{"id": "cmd-skip-shouted", "request": {"kind": "transitSkip", "runId": ")" + shouted +
           R"(", "stepId": "st-clearance"}}]})");
  (void)eventually([&] { return !acks_of(efb, "cmd-skip-shouted").empty(); });
  // The read-back: the first step done by read-back, the second given.
  std::ofstream(stage, std::ios::app) << "readback\n";
  const bool moved_on = eventually([&] {
    const nlohmann::json r = stored_run(efb, run_id);
    return r.is_object() && r.value("currentStepIndex", 0) == 1 && r["steps"].size() == 2 &&
           r["steps"][1].value("status", "") == "active";
  });
  // A question on the intercom while the second step flies: the model is
  // told where the run stands.
  std::string facts;
  if (moved_on) {
    std::ofstream(stage, std::ios::app) << "question\n";
    (void)eventually([&] {
      facts.clear();
      for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path")) {
        const auto j = nlohmann::json::parse(body, nullptr, false);
        if (!j.is_object()) continue;
        std::string told;
        for (const auto& m : j.value("messages", nlohmann::json::array())) {
          if (m.is_object() && m.contains("content") && m["content"].is_string()) told += m["content"].get<std::string>();
        }
        if (told.find(c.question) != std::string::npos) facts += told;
      }
      return !facts.empty();
    });
  }
  // The EFB's emergency, then its abort.
  efb.live(R"({"commands": [{"id": "cmd-visibility-drop", "request": {"kind": "transitEmergency", "runId": ")" + run_id +
           R"(", "emergency": "visibilityDrop"}}]})");
  const bool emergency = eventually([&] { return !acks_of(efb, "cmd-visibility-drop").empty(); });
  efb.live(R"({"commands": [{"id": "cmd-abort-run", "request": {"kind": "transitAbort", "runId": ")" + run_id + R"("}}]})");
  const bool ended = eventually([&] {
    const nlohmann::json r = stored_run(efb, run_id);
    return r.is_object() && r.value("status", "") == "aborted";
  });
  // The abort is acknowledged after the run is stored as ended.
  (void)eventually([&] { return !acks_of(efb, "cmd-abort-run").empty(); });
  finish();
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  ASSERT_TRUE(moved_on && emergency && ended) << stored_runs(efb).dump() << "\n" << efb.live_mailbox() << "\n" << err;

  // One answer to the call: the tower's clearance, said once as "transit-said".
  EXPECT_EQ(count_of(err, "transit: the pilot called — session started"), 1U) << err;
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("San Fernando"), std::string::npos) << said;
  // Said as new, not taken for a repeat of itself.
  EXPECT_EQ(said.find("as already advised"), std::string::npos) << said;
  EXPECT_EQ(said.find("como ya se le indicó"), std::string::npos) << said;

  const nlohmann::json r = stored_run(efb, run_id);
  EXPECT_EQ(r.value("planId", ""), "tp-sadf-novice");
  EXPECT_EQ(r.value("abortReason", ""), "efb") << r.dump();
  EXPECT_EQ(r.value("language", ""), c.language);
  ASSERT_EQ(r["steps"].size(), 2U) << r.dump();
  EXPECT_EQ(r["steps"][0].value("status", ""), "done") << r.dump();
  EXPECT_EQ(r["steps"][0].value("completedBy", ""), "readback") << r.dump();
  // The QNH given once the clearance was read back, with its report request.
  EXPECT_FALSE(r["steps"][1].value("said", "").empty()) << r.dump();
  EXPECT_NE(r["steps"][1].value("said", "").find(c.report), std::string::npos) << r.dump();
  EXPECT_NE(said.find(c.report), std::string::npos) << said;
  bool heard = false;
  for (const auto& line : r.value("transcript", nlohmann::json::array())) {
    if (line.value("who", "") == "pilot" && line.value("text", "").find("lv-abc") != std::string::npos) heard = true;
  }
  EXPECT_TRUE(heard) << r.dump();
  // The visibility written into the simulator, and put back at the end.
  const auto ack = acks_of(efb, "cmd-visibility-drop");
  ASSERT_EQ(ack.size(), 1U);
  EXPECT_EQ(ack[0].value("outcome", ""), "spoken") << ack[0].dump() << err;
  EXPECT_NE(run.output.find("SimWrite"), std::string::npos) << run.output;
  // A plain dataref, written at index -1: the plug-in refuses any other index for it.
  bool visibility_written = false;
  std::istringstream received(run.output);
  for (std::string line; std::getline(received, line);) {
    if (line.find("\"SimWrite\"") == std::string::npos || line.find("visibility_reported_sm") == std::string::npos) continue;
    visibility_written = true;
    EXPECT_NE(line.find("\"index\": -1"), std::string::npos) << line;
  }
  EXPECT_TRUE(visibility_written) << run.output;
  EXPECT_NE(run.output.find("TransitEnded"), std::string::npos) << run.output;
  EXPECT_EQ(acks_of(efb, "cmd-abort-run").at(0).value("outcome", ""), "spoken");
  const auto skip = acks_of(efb, "cmd-skip-shouted");
  ASSERT_EQ(skip.size(), 1U);
  EXPECT_EQ(skip[0].value("outcome", ""), "refused") << skip[0].dump();
  EXPECT_EQ(skip[0].value("reason", ""), "invalid") << skip[0].dump();
  EXPECT_EQ(skip[0].value("detail", ""), "that transit run is not being flown") << skip[0].dump();
  // The instructor's lines of the run's start and of its end by the EFB.
  EXPECT_NE(said.find(c.started), std::string::npos) << said;
  // The line names the phrase it spoke: a phrase's key is no secret.
  const std::size_t aborted_at = err.find(std::string(" text=\"") + c.aborted + "\"");
  ASSERT_NE(aborted_at, std::string::npos) << err;
  const std::size_t line_at = err.rfind('\n', aborted_at) + 1;
  const std::string aborted_line = err.substr(line_at, aborted_at - line_at);
  EXPECT_NE(aborted_line.find("instructor: transit  key=transit-aborted-efb"), std::string::npos) << aborted_line;
  EXPECT_EQ(aborted_line.find("[REDACTED]"), std::string::npos) << aborted_line;
  EXPECT_NE(facts.find(c.progress), std::string::npos) << facts;
  EXPECT_NE(facts.find(c.novice), std::string::npos) << facts;
}

TEST(CoreEndToEnd, ATransitRunArmedInTheEfbIsFlownWithThePilot) {
  fly_transit({"en", "San Fernando Tower, LV-ABC, request transit", "Cleared to San Fernando, squawk 4521, LV-ABC",
               "Report", "What are we doing now?", "The tower gives each one",
               "The run was stopped from the EFB.",
               "TRANSIT RUN «San Fernando circuit»: step 1 of 2; now instruction qnh", "the pilot is a novice"});
}

TEST(CoreEndToEnd, ATransitRunArmedInTheEfbIsFlownWithThePilotInSpanish) {
  fly_transit({"es", "Torre San Fernando, LV-ABC, solicito tránsito", "Autorizado a San Fernando, código 4521, LV-ABC",
               "Notifique", "¿Qué estamos haciendo ahora?", "La torre te da cada uno",
               "La travesía se detuvo desde el EFB.", "TRAVESÍA «San Fernando circuit»: paso 1 de 2; ahora instruction qnh",
               "el piloto es principiante"});
}

// The pilot keys to read the clearance back just before the tower's
// 30 s reminder falls due and holds the key 5 s across it: the tower does
// not ask for the read-back over the pilot, and the read-back completes the
// step.
TEST(CoreEndToEnd, ATransitReminderWaitsWhileThePilotReadsBack) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.plans(kTransitPlan);
  efb.live(R"({"pollMs": 1000, "transit": {"planId": "tp-sadf-novice", "armedAt": "2026-03-02T08:00:00.000Z"}})");
  standin.script("POST /v1/audio/transcriptions",
                 R"([{"text": "Torre San Fernando, LV-ABC, solicito tránsito"},
                     {"text": "Autorizado a San Fernando, código 4521, LV-ABC"}])");
  standin.script("POST /v1/chat/completions", R"([{"content": "{\"kind\":\"request_clearance\",\"callsign\":\"LV-ABC\"}"},
                                                 {"content": "{\"kind\":\"readback\",\"callsign\":\"LV-ABC\"}"}])");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_transit_keyed_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav),
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\nlanguage = es\n");
  ASSERT_TRUE(core.wait_port_file());
  const std::string err_file = core.err_file().string();
  const fs::path stage = core.data() / "stage";
  std::ofstream(stage) << "start\n";
  Core::Run run{-1, ""};
  // The clearance is given as the call is answered (the run's start); its
  // first reminder is due 30 s later on the core's clock: keyed from 27 s
  // to 32 s after the log line of the start.
  std::thread flying([&] {
    run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                       "states-on", "wait-file:" + err_file + "=transit: waiting for the pilot to call",
                       "wait-file:" + err_file + "=voice pipeline ready", "sync", "ptt:com1:2000",
                       "wait-file:" + stage.string() + "=key", "ptt:com1:5000", "wait-file:" + stage.string() + "=done",
                       "states-off", "shutdown", "expect-close:60"},
                      "", "--position=-34.451480,-58.591351");
  });
  std::optional<std::uint64_t> cleared_at;
  const bool cleared = eventually(
      [&] {
        cleared_at = logged_at_ms(core.err(), "transit: the pilot called — session started");
        return cleared_at.has_value();
      },
      std::chrono::seconds(120));
  if (cleared) {
    const std::chrono::milliseconds key_at(*cleared_at + 27000);
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(key_at));
  }
  const auto keyed_at =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::ofstream(stage, std::ios::app) << "key\n";
  std::string run_id;
  const bool read_back = eventually([&] {
    const nlohmann::json runs = stored_runs(efb);
    for (auto it = runs.begin(); it != runs.end(); ++it) {
      if (it->is_object() && it->value("currentStepIndex", 0) == 1) run_id = it.key();
    }
    return !run_id.empty();
  }, std::chrono::seconds(120));
  std::ofstream(stage, std::ios::app) << "done\n";
  flying.join();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  ASSERT_TRUE(cleared) << err;
  // A machine too slow to key before the reminder was due would not check the case.
  EXPECT_LT(static_cast<std::uint64_t>(keyed_at.count()), *cleared_at + 29000) << "keyed late";
  ASSERT_TRUE(read_back) << stored_runs(efb).dump() << "\n" << err;
  EXPECT_EQ(count_of(err, "transit: not answered — asked again"), 0U) << err;
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_EQ(said.find("colacione"), std::string::npos) << said;
  const nlohmann::json r = stored_run(efb, run_id);
  ASSERT_EQ(r["steps"].size(), 2U) << r.dump();
  EXPECT_EQ(r["steps"][0].value("status", ""), "done") << r.dump();
  EXPECT_EQ(r["steps"][0].value("completedBy", ""), "readback") << r.dump();
}

// Airborne over San Fernando, a novice's plan holds at the FDO VOR: the
// instructor's coaching names the approach category that the simulator's
// own stall speed gives (40 kt: category A) and its holding speed.
TEST(CoreEndToEnd, ANovicesTransitHoldingIsCoachedByTheAircraftsStallSpeed) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  avrel::test::EfbStandIn efb;
  efb.plans(R"([{"id": "tp-sadf-hold", "name": "San Fernando hold", "departure": "SADF", "destination": "SADF",
                 "pilotLevel": "novice", "steps": [{"id": "st-hold", "action": {"kind": "command", "command":
                   {"kind": "holding", "navaid": "FDO", "inboundCourseDeg": 50, "turn": "right"}}}]}])");
  efb.live(R"({"pollMs": 1000, "transit": {"planId": "tp-sadf-hold", "armedAt": "2026-03-02T08:00:00.000Z"}})");
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "San Fernando Tower, LV-ABC, request transit"}])");
  standin.script("POST /v1/chat/completions",
                 R"([{"content": "{\"kind\":\"request_clearance\",\"callsign\":\"LV-ABC\"}"}])");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_transit_hold_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav),
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\nlanguage = en\n");
  ASSERT_TRUE(core.wait_port_file());
  const std::string err_file = core.err_file().string();
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=120.700",
                          "state-set:aircraft.on_ground=false", "state-set:phase=\"cruise\"",
                          "state-set:position.elevation_m=600", "state-set:position.agl_m=590",
                          "state-set:position.groundspeed_ms=50", "state-set:position.indicated_airspeed_kt=95",
                          "state-set:position.track_true_deg=130", "states-on",
                          "wait-file:" + err_file + "=transit: waiting for the pilot to call",
                          "wait-file:" + err_file + "=voice pipeline ready", "sync", "ptt:com1:2000",
                          "wait-file:" + err_file + "=instructor: transit coaching",
                          "wait-file:" + err_file + "=Hold at FDO, inbound course 050, right turns", "states-off",
                          "shutdown", "expect-close:60"},
                         "", "--position=-34.451480,-58.591351");
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  EXPECT_EQ(count_of(err, "transit: the pilot called — session started"), 1U) << err;
  EXPECT_NE(err.find("Hold at FDO, inbound course 050, right turns"), std::string::npos) << err;
  EXPECT_NE(err.find("As a category A aircraft, hold at no more than 170 knots"), std::string::npos) << err;
}

}  // namespace

namespace {

// A question on the intercom through the assembled core, with the pilot's
// EFB linked: the model is asked with the ground-school course and the EFB's
// knowledge of the flight plan's aerodrome among its facts, and of its
// answer the sentence that names a lesson the course lacks is not said.
TEST(CoreEndToEnd, TheInstructorAnswersWithTheEfbCourseAndDropsAnInventedLesson) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "Which lesson should I study next?"}])");
  standin.script("POST /v1/chat/completions",
                 R"([{"content": "Study the lesson «Weather» next. After it, the lesson «Spins» is the one. Ask me before we taxi."}])");
  avrel::test::EfbStandIn efb;
  efb.messages("[]");
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_lessons_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            sadf_flight(standin, efb, wav, {"AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt"}),
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // The course and the flight plan's aerodrome card are read before the question.
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
       "wait-file:" + core.err_file().string() + "=ground school read from the Orvane EFB",
       "wait-file:" + core.err_file().string() + "=aerodrome knowledge read from the Orvane EFB",
       "ptt:interphone:2000", held_step(core), "states-off", "shutdown", "expect-close:60"},
      [&] { return said_by_voice(standin).find("Ask me before we taxi") != std::string::npos; }, reached,
      "--position=-34.451480,-58.591351");
  EXPECT_TRUE(reached) << said_by_voice(standin) << core.err();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  std::string question;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path")) {
    if (body.find("Which lesson should I study next?") != std::string::npos) question = body;
  }
  ASSERT_FALSE(question.empty()) << err;
  EXPECT_NE(question.find("GROUND SCHOOL: 1 of 3 lessons done"), std::string::npos) << question;
  EXPECT_NE(question.find("next «Weather»"), std::string::npos) << question;
  EXPECT_NE(question.find("EFB AERODROME SADF San Fernando"), std::string::npos) << question;

  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("Weather"), std::string::npos) << said << err;
  EXPECT_NE(said.find("Ask me before we taxi"), std::string::npos) << said;
  EXPECT_EQ(said.find("Spins"), std::string::npos) << said;
  EXPECT_NE(err.find("the instructor named a ground-school lesson the course does not have — removed"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("invented=Spins"), std::string::npos) << err;
}

// A refusal the instructor could have answered, through the assembled core
// with the web search configured: the forced search's passages and the
// retry phrase go to the model with the question again, and the recovered
// answer is what is said on the intercom.
TEST(CoreEndToEnd, TheInstructorsRefusalIsAskedAgainWithTheSearchPassages) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "How should I climb over the trees at the end?"}])");
  standin.script("POST /v1/chat/completions",
                 R"([{"content": "I don't have that information."},
                     {"content": "Climb at Vx, the best angle, as the FAA manual says."}])");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_refusal_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "TAVILY_API_KEY=tvly-standin-e2e",
             "AVREL_OPENAI_API_URL=" + standin.base(), "AVREL_WORLD_API_URL=" + standin.base(),
             "AVREL_EFB_API_URL=http://127.0.0.1:9", "AVREL_CAPTURE_WAV=" + wav.string(),
             "AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync", "ptt:interphone:2000",
       held_step(core), "states-off", "shutdown", "expect-close:60"},
      [&] { return said_by_voice(standin).find("Climb at Vx, the best angle") != std::string::npos; }, reached,
      "--position=-34.451480,-58.591351");
  EXPECT_TRUE(reached) << said_by_voice(standin) << core.err();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();

  EXPECT_GE(request_bodies(standin.requests(), "POST", "/search", "path").size(), 1U) << err;
  const auto asked = request_bodies(standin.requests(), "POST", "/v1/chat/completions", "path");
  ASSERT_EQ(asked.size(), 2U) << err;
  EXPECT_EQ(asked[0].find("You said you did not have this"), std::string::npos);
  EXPECT_NE(asked[1].find("You said you did not have this"), std::string::npos) << asked[1];
  EXPECT_NE(asked[1].find("i don't have that information"), std::string::npos) << asked[1];
  EXPECT_NE(asked[1].find("Aeronautical Information Manual [faa.gov]"), std::string::npos) << asked[1];
  EXPECT_NE(asked[1].find("How should I climb over the trees at the end?"), std::string::npos);

  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  EXPECT_NE(said.find("Climb at Vx, the best angle"), std::string::npos) << said << err;
  EXPECT_EQ(said.find("I don't have that information"), std::string::npos) << said;
  EXPECT_NE(err.find("the instructor refused something it had — asked again with the data"), std::string::npos)
      << err;
}

// The model declining the radio while the instructor holds it, through the
// assembled core: the pilot is asked which call to make, from the calls the
// stage expects, and the model's refusal is not said.
TEST(CoreEndToEnd, AModelDecliningTheRadioBecomesTheWhichCallQuestion) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  ReadyStandIn standin;
  standin.script("POST /v1/audio/transcriptions", R"([{"text": "What comes next for us?"}])");
  standin.script("POST /v1/chat/completions",
                 R"([{"content": "I can't talk to the tower for you, so you make that call."}])");
  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_declined_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
             "AVREL_CAPTURE_WAV=" + wav.string(), "AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt",
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\ninstructor_radio = on\n");
  ASSERT_TRUE(core.wait_port_file());
  bool reached = false;
  auto run = plugin_until(
      core,
      {"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650", "states-on",
       "wait-file:" + core.err_file().string() + "=ground controller ready",
       "wait-file:" + core.err_file().string() + "=voice pipeline ready", "sync", "ptt:interphone:2000",
       held_step(core), "states-off", "shutdown", "expect-close:60"},
      [&] { return said_by_voice(standin).find("Which call shall I make to San Fernando Ground") != std::string::npos; },
      reached, "--position=-34.451480,-58.591351 --quiet-audio");
  EXPECT_TRUE(reached) << said_by_voice(standin) << core.err();
  std::error_code ec;
  fs::remove(wav, ec);
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);
  const std::string err = core.err();
  std::string said;
  for (const auto& body : request_bodies(standin.requests(), "POST", "/v1/audio/speech", "path")) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object()) said += j.value("input", "") + "\n";
  }
  // Parked with ground tuned: the stage's two expected calls.
  EXPECT_NE(said.find("Which call shall I make to San Fernando Ground: a taxi request, or a start-up request?"),
            std::string::npos)
      << said << err;
  EXPECT_EQ(said.find("I can't talk to the tower"), std::string::npos) << said;
  EXPECT_NE(err.find("the instructor refused the radio — asking which call instead"), std::string::npos) << err;
}

}  // namespace
