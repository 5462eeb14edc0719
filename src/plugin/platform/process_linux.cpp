/*
 * Starts the core with posix_spawn and holds on to it by its pid, which is also the number of its
 * process group, and by a pidfd that becomes readable when it ends. start fills both, wait_exit
 * watches without reaping, kill signals the group, and forget ends the group and clears the object
 * so that start can be called again. A pid of 0 means that nothing is held: wait_exit then reports
 * an end at once, and kill and forget do nothing.
 */
#include "platform/process.hpp"

#include <avrel/plugin/host.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace avrel::plugin::platform {
namespace {

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The kernel sets close-on-exec on this descriptor by itself. A kernel without the call gives -1
  // with errno set, the same result as the branch below.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

// Closes the descriptor alone: the process is neither signalled nor reaped here, so ending it
// takes a call to forget first.
CoreProcess::~CoreProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

std::expected<void, std::string> CoreProcess::start(const std::string& program, const std::string& socket_path,
                                                    const std::string& token_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // X-Plane and other plug-ins may hold descriptors without close-on-exec: none reaches the core.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A blocked mask and ignored signals pass through exec, so the child gets an empty mask and the
  // default action for these four, whatever the calling thread had set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF));
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, ended as one
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  // argv needs writable characters, so the arguments are copied into strings that outlive the
  // call.
  std::string a0 = program, a1 = "--socket", a2 = socket_path, a3 = "--token-file", a4 = token_file;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) return std::unexpected("posix_spawn failed (error " + std::to_string(rc) + ")");
  pid_ = child;
  pidfd_ = open_pidfd(child);
  if (pidfd_ < 0) {
    log("WARNING: the sidecar could not be watched through a pidfd (error %d) — its end is polled instead", errno);
  }
  return {};
}

bool CoreProcess::started() const { return pid_ != 0; }
ProcessId CoreProcess::id() const { return pid_; }

bool CoreProcess::wait_exit(int ms) const {
  if (pid_ == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Worked out anew on each pass, so interrupted polls do not lengthen the wait. Past the
    // deadline it is 0, which still allows one look without blocking.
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
      // ECHILD: the process is no longer a child to wait for, for instance because other code in
      // the simulator reaped it. Signal 0 sends nothing and tells whether the pid still exists.
      if (r != 0 && errno == ECHILD) return ::kill(pid_, 0) != 0 && errno == ESRCH;
      if (wait == 0) return false;
      // Naps of at most 5 ms: with 12 ms left it sleeps 5, 5 and then about 2.
      std::this_thread::sleep_for(std::chrono::milliseconds(wait < 5 ? wait : 5));
    }
  }
}

void CoreProcess::kill() {
  // A negative pid addresses the whole group, which bears the child's pid because start asked for
  // group 0.
  if (pid_ != 0) ::kill(-pid_, SIGKILL);
}

void CoreProcess::forget() {
  if (pid_ == 0) return;
  // The group goes with its leader: anything the core started ends here. The
  // leader is reaped only afterwards, so its id cannot name another group yet.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, WNOHANG);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
}

}  // namespace avrel::plugin::platform
