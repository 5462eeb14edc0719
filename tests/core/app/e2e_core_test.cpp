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

#include <atomic>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <iostream>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tools/efb-standin/efb_standin_process.hpp"
#include "../../../tools/service-standin/standin_process.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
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
  int wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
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
  bool wait_port_file() {
    for (int i = 0; i < 500 && !fs::exists(port_file()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(port_file());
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
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, output};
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
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A fresh data folder, and no service address that leaves this machine.
    std::vector<std::string> env_s{"APPDATA=" + dir_.string(), "AVREL_UPDATE_SITE=http://127.0.0.1:9",
                                   "PATH=/usr/bin:/bin"};
    env_s.insert(env_s.end(), extra_env_.begin(), extra_env_.end());
    std::vector<char*> env;
    for (auto& e : env_s) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, AVREL_CORE_BINARY, &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  bool exited() const {
    int st = 0;
    return ::waitpid(pid_, &st, WNOHANG | WNOWAIT) == pid_;
  }

  std::vector<std::string> extra_env_;
  fs::path dir_;
  std::string token_;
  pid_t pid_ = -1;
};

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
  // Ready, Settings and CoreStatus come in this order.
  const auto ready = run.output.find("\"Ready\"");
  const auto settings = run.output.find("\"Settings\"");
  const auto status = run.output.find("\"CoreStatus\"");
  EXPECT_LT(ready, settings);
  EXPECT_LT(settings, status);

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
       "AvrelCore: could not read the token file " + (dir / "missing").string() + ": No such file or directory\n"},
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
  for (int i = 0; i < 500 && !fs::exists(dir / "avrel.port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(dir / "avrel.port"));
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
  auto served = core.plugin({"hello", "expect:Ready", "expect:CoreStatus", "states-on", "ping:1", "sleep:1.5", "ping:2",
                             "sleep:1.5", "ping:3", "sleep:1.5", "ping:4", "states-off", "close"});
  long most_threads = core.status_value("Threads");
  const long rss_kb = core.status_value("VmRSS");
  // Every waiting connection is gone at its deadline (5 s after the accept, with a little slack).
  std::size_t still_open = 0;
  while (std::chrono::steady_clock::now() < opened + std::chrono::milliseconds(6500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    most_threads = std::max(most_threads, core.status_value("Threads"));
  }
  for (int fd : idle.fds) still_open += closed_by_core(fd) ? 0 : 1;
  for (int fd : slow.fds) still_open += closed_by_core(fd) ? 0 : 1;
  trickling.store(false);
  trickle.join();

  EXPECT_EQ(served.code, 0) << served.output;
  EXPECT_NE(served.output.find(R"(<- {"type": "Pong", "nonce": 4})"), std::string::npos) << served.output;
  EXPECT_EQ(still_open, 0U);
  std::cout << "core threads: " << threads_at_start << " at start, at most " << most_threads
            << " under 120 waiting connections; resident memory " << rss_kb << " KiB\n";
  EXPECT_LE(most_threads, threads_at_start + 10);  // the plug-in's session; never one per connection
  EXPECT_LT(rss_kb, 200 * 1024);
  EXPECT_TRUE(core.running());
  const std::string err = core.err();
  EXPECT_GT(count_of(err, "closing connection: too many connections waiting for a handshake"), 0U);
  EXPECT_NE(err.find("samples="), std::string::npos);

  // What the core made in the data folder is the pilot's alone.
  for (const fs::path& file : {core.port_file(), core.data() / "avrel-core.log"}) {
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
  std::this_thread::sleep_for(std::chrono::seconds(2));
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
      << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
  EXPECT_EQ(err.find("the listener failed"), std::string::npos);
  // Once the waiting ones are gone there is room for the plug-in.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  auto served = core.plugin({"hello", "expect:CoreStatus", "ping:7", "close"});
  EXPECT_EQ(served.code, 0) << served.output << core.err().substr(core.err().size() > 3000 ? core.err().size() - 3000 : 0);
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

// Started with so few descriptors that the credential store has none to
// spare: the store counts as unavailable (and the log says why), and the core
// starts and serves the plug-in instead of GLib aborting it.
TEST(CoreEndToEnd, StartingWithFewDescriptorsLeavesTheStoreUnavailable) {
  std::size_t usual = 0;
  {
    Core measured;
    ASSERT_TRUE(measured.wait_port_file());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    usual = measured.open_descriptors();
    measured.signal(SIGINT);
    EXPECT_EQ(measured.wait(), 0);
  }
  ASSERT_GT(usual, 0U);
  // What the running core holds, and room for the plug-in's connection: never
  // the margin the store asks for.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const rlimit tight{static_cast<rlim_t>(usual + 3), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::optional<Core> core;
  core.emplace();  // the limit is inherited at the start
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(core->wait_port_file()) << core->err();
  std::this_thread::sleep_for(std::chrono::seconds(2));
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
  while (std::chrono::steady_clock::now() < until) {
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
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(core.running());
  const std::string err = core.err();
  const std::size_t lines = count_of(err, "the plugin is not keeping up; dropping a message rather than blocking");
  EXPECT_GE(lines, 1U);
  EXPECT_LE(lines, 8U);  // the first, then one a second with the count
  EXPECT_NE(err.find("dropped="), std::string::npos);
  EXPECT_EQ(err.find("malformed frame"), std::string::npos);
  EXPECT_NE(read_file(core.data() / "avrel-core.log").find("AvrelCore listening"), std::string::npos);
  core.signal(SIGINT);
  EXPECT_EQ(core.wait(), 0);
}

// The assembled core with the service stand-in for speech, models and
// weather, at San Fernando with the overlay's lines on: every service the
// factory builds is in use, none is logged as missing, and the activity feed
// reaches the plug-in.
TEST(CoreEndToEnd, TheAssembledCoreRunsItsServices) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  avrel::test::StandIn standin;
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
                          "expect:Activity:15", "wait-file:" + core.err_file().string() + "=world gazetteer",
                          "sleep:1", "states-off", "shutdown", "expect-close"},
                         "", "--position=-34.4532,-58.5896");
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);

  const std::string err = core.err();
  EXPECT_NE(err.find("voice pipeline ready"), std::string::npos) << err;
  for (const char* missing : {"the weather prefetch is not built", "the standby model and the system voice is not built"}) {
    EXPECT_EQ(err.find(missing), std::string::npos) << missing << "\n" << err;
  }
  EXPECT_NE(err.find("world gazetteer ready"), std::string::npos) << err;
  EXPECT_TRUE(err.find("system voice ready for when the network voice is down") != std::string::npos ||
              err.find("no system voice installed for this language") != std::string::npos)
      << err;
  EXPECT_NE(err.find("AVREL_WORLD_API_URL points weather"), std::string::npos) << err;
  EXPECT_NE(run.output.find(R"(<- {"type": "Activity")"), std::string::npos) << run.output;
}

// The assembled core with its instructor: the start-up no longer names it as
// missing, and the panel's commands reach it and are answered.
TEST(CoreEndToEnd, TheInstructorAnswersThePanel) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  avrel::test::StandIn standin;
  const fs::path root = source_dir();
  std::vector<std::string> env = {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
                                  "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=http://127.0.0.1:9",
                                  "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
                                  "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"};
  env.emplace_back("AVREL_MEMORY_FILE=/nonexistent/instructor-memory.txt");
  Core core(std::nullopt, "", env, "# settings-format: 2\nnetwork_weather = on\n");
  ASSERT_TRUE(core.wait_port_file());
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on", "sleep:1",
                          "instructor:start:", "instructor:Stop", "instructor:start:steep-turn-left", "sleep:3",
                          "instructor:stop", "sleep:1", "states-off",
                          "shutdown", "expect-close"},
                         "", "--position=-34.4532,-58.5896");
  EXPECT_EQ(run.code, 0) << run.output << core.err();
  EXPECT_EQ(core.wait(), 0);

  const std::string err = core.err();
  EXPECT_NE(err.find("voice pipeline ready"), std::string::npos) << err;
  EXPECT_EQ(err.find("the virtual instructor is not built"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor memory"), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/instructor-memory.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor: unknown drill"), std::string::npos) << err;
  EXPECT_NE(err.find("instructor: unknown command"), std::string::npos) << err;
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

// The pilot's EFB and the session's end through the assembled core: the
// flight plan the EFB holds for San Fernando reaches the controller's
// clearance (its cruising altitude and destination, neither said by the
// pilot), and the summary uploaded at the end carries the aerodrome the
// flight was at and the voice counters of the run (a synthesis retried once).
TEST(CoreEndToEnd, TheEfbPlanReachesTheClearanceAndTheSummaryCarriesTheFlight) {
  if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", source_dir().c_str(), 1);
  avrel::test::StandIn standin;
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

  const fs::path root = source_dir();
  const fs::path wav = fs::temp_directory_path() / ("avrel_e2e_call_" + std::to_string(::getpid()) + ".wav");
  write_call_wav(wav);
  Core core(std::nullopt, "",
            {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
             "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
             "AVREL_EFB_API_KEY=efb-standin-e2e", "AVREL_CAPTURE_WAV=" + wav.string(),
             "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
             "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
            "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n");
  ASSERT_TRUE(core.wait_port_file());
  // The plans are read once the account answers; the aerodromes visited
  // are noted a minute after the link starts.
  auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "tune:com1=121.650",
                          "states-on", "sleep:5", "ptt:com1:2000", "sleep:15", "sleep:45", "states-off", "shutdown",
                          "expect-close:10"},
                         "", "--position=-34.451480,-58.591351");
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
  EXPECT_NE(said.find("Mor"), std::string::npos) << said;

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
    avrel::test::StandIn standin;
    avrel::test::EfbStandIn efb;
    efb.messages(R"([{"id": "m-7", "from": "Ops", "subject": "Fuel",
                      "body": "Fuel prices go up on Monday, see https://example.invalid/fuel.",
                      "sentAt": "2026-03-02T08:00:00Z"}])");
    const fs::path root = source_dir();
    Core core(std::nullopt, "",
              {"OPENAI_API_KEY=sk-standin-e2e", "AVREL_OPENAI_API_URL=" + standin.base(),
               "AVREL_WORLD_API_URL=" + standin.base(), "AVREL_EFB_API_URL=" + efb.base(),
               "AVREL_EFB_API_KEY=efb-standin-e2e", "XPLANE_ROOT=" + (root / "tests/fixtures/xplane-sadf").string(),
               "AVREL_ASSETS=" + (root / "data/assets/phraseology").string(), "AVREL_SEED=42"},
              std::string("# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nlanguage = ") +
                  lang.setting + "\n");
    ASSERT_TRUE(core.wait_port_file());
    // The first poll is 20 s after the link starts; then the count, the
    // message and its mark-read.
    auto run = core.plugin({"hello", "expect:Ready", "expect:Settings", "expect:CoreStatus", "states-on",
                            "wait-file:" + core.err_file().string() + "=EFB message read aloud", "sleep:2",
                            "states-off", "shutdown", "expect-close:10"},
                           "", "--position=-34.451480,-58.591351");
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

}  // namespace
