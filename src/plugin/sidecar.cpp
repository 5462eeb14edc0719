#include <avrel/plugin/sidecar.hpp>

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/token_file.hpp>

#include "xplm/xplm.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

extern char** environ;

namespace avrel::plugin {
namespace {

constexpr const char* CORE_BESIDE_PLUGIN = "/Resources/lin/AvrelCore";

std::string folder_of(const std::string& path) {
  const auto at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::string make_session_token() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::random_device device;
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t draw = device();
    const std::uint32_t top = draw >> 24;
    token.push_back(HEX[top >> 4]);
    token.push_back(HEX[top & 0xF]);
  }
  return token;
}

std::vector<std::string> core_candidates() {
  std::vector<std::string> out;
  char buffer[1024] = {};
  XPLMGetSystemPath(buffer);
  std::string system(buffer);
  if (!system.empty() && (system.back() == '/' || system.back() == '\\')) system.pop_back();
  out.push_back(system + "/Resources/plugins/AvrelATC" + CORE_BESIDE_PLUGIN);

  char own[1024] = {};
  XPLMGetPluginInfo(XPLMGetMyID(), nullptr, own, nullptr, nullptr);
  log("locating sidecar — plugin reports its path as \"%s\"", own);
  if (own[0] != '\0') out.push_back(host::strip_path_components(own, 2) + CORE_BESIDE_PLUGIN);

  if (const char* overridden = std::getenv("AVREL_CORE_PATH"); overridden != nullptr) out.emplace_back(overridden);
  return out;
}

Sidecar::~Sidecar() {
  std::lock_guard lock(mu_);
  terminate(false);
}

bool Sidecar::launch() {
  std::lock_guard lock(mu_);
  return locate_and_launch(true);
}

bool Sidecar::relaunch() {
  std::lock_guard lock(mu_);
  if (program_.empty()) {
    last_error_ = "cannot relaunch: the sidecar was never located";
    return false;
  }
  terminate(false);
  return locate_and_launch(false);
}

void Sidecar::stop(bool asked) {
  std::lock_guard lock(mu_);
  terminate(asked);
}

bool Sidecar::running() const {
  std::lock_guard lock(mu_);
  return running_locked();
}

std::string Sidecar::socket_path() const {
  std::lock_guard lock(mu_);
  return socket_path_;
}
std::string Sidecar::token() const {
  std::lock_guard lock(mu_);
  return token_;
}
std::string Sidecar::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}
pid_t Sidecar::pid() const {
  std::lock_guard lock(mu_);
  return pid_;
}
std::string Sidecar::token_file_path() const {
  std::lock_guard lock(mu_);
  return token_file_;
}
std::string Sidecar::port_file_path() const {
  std::lock_guard lock(mu_);
  return port_file_;
}

bool Sidecar::locate_and_launch(bool search) {
  if (pid_ != 0 && running_locked()) return true;
  if (pid_ != 0) forget_process();  // a dead core's handles go before a new one is started
  last_error_.clear();
  if (!prepare_run_files()) return false;
  if (!write_token()) return false;
  if (search) {
    program_.clear();
    const std::vector<std::string> candidates = core_candidates();
    for (const std::string& candidate : candidates) {
      if (host::is_file(candidate)) {
        log("sidecar found at %s", candidate.c_str());
        program_ = candidate;
        break;
      }
      log("  not here: %s", candidate.c_str());
    }
  }
  if (program_.empty()) {
    last_error_ = "AvrelCore not found — see the candidate paths logged above; set AVREL_CORE_PATH to override";
    return false;
  }
  // The link reads the port file before each connect: one from an earlier core must not be found.
  host::delete_file(port_file_);
  return spawn();
}

bool Sidecar::prepare_run_files() {
  run_folder_ = host::run_folder();
  if (!host::ensure_folder(run_folder_)) {
    last_error_ = "could not create " + run_folder_;
    return false;
  }
  socket_path_ = run_folder_ + "/avrel.sock";
  port_file_ = folder_of(socket_path_) + "/avrel.port";
  token_file_ = run_folder_ + "/avrel.token";
  return true;
}

bool Sidecar::write_token() {
  token_ = make_session_token();
  auto written = write_token_file(token_file_, token_);
  if (!written) {
    last_error_ = written.error();
    return false;
  }
  return true;
}

bool Sidecar::spawn() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // X-Plane and other plug-ins may hold descriptors without close-on-exec: none reaches the core.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF));
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, ended as one
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::string a0 = program_, a1 = "--socket", a2 = socket_path_, a3 = "--token-file", a4 = token_file_;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, program_.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    last_error_ = "posix_spawn failed (error " + std::to_string(rc) + ")";
    return false;
  }
  pid_ = child;
  pidfd_ = open_pidfd(child);
  if (pidfd_ < 0) {
    log("WARNING: the sidecar could not be watched through a pidfd (error %d) — its end is polled instead", errno);
  }
  log("sidecar launched (pid %lu) — %s", static_cast<unsigned long>(child), program_.c_str());
  return true;
}

bool Sidecar::wait_exit(int ms) const {
  if (pid_ == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int wait = left > 0 ? static_cast<int>(left) : 0;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      const int n = ::poll(&p, 1, wait);
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno != EINTR) return false;
    } else {
      // Without a pidfd: ask without reaping, so the pid (and its group) stays ours.
      siginfo_t info{};
      const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && info.si_pid != 0) return true;
      if (r != 0 && errno == ECHILD) return ::kill(pid_, 0) != 0 && errno == ESRCH;
      if (wait == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(wait < 5 ? wait : 5));
    }
  }
}

bool Sidecar::running_locked() const { return pid_ != 0 && !wait_exit(0); }

void Sidecar::delete_run_files() {
  for (const std::string* path : {&token_file_, &socket_path_, &port_file_}) {
    if (!path->empty()) host::delete_file(*path);
  }
}

void Sidecar::forget_process() {
  // The group goes with its leader: anything the core started ends here. The
  // leader is reaped only afterwards, so its id cannot name another group yet.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, WNOHANG);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
}

void Sidecar::terminate(bool asked) {
  if (pid_ == 0) {
    delete_run_files();
    return;
  }
  if (asked && wait_exit(SHUTDOWN_WAIT_MS)) {
    log("sidecar exited on its own");
  } else {
    log("terminating sidecar");
    ::kill(-pid_, SIGKILL);
    if (!wait_exit(TERMINATE_WAIT_MS)) {
      log("WARNING: the sidecar did not exit within %d ms of SIGKILL", TERMINATE_WAIT_MS);
    }
  }
  forget_process();
  delete_run_files();
  log("sidecar terminated");
}

}  // namespace avrel::plugin
