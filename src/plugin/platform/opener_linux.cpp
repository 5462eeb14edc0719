#include "platform/opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace avrel::plugin::platform {
namespace {

// Setup programs started and not yet reaped. The opener's unload guard
// reaps them from another file's static destructor; it touches this list
// when it is made, so the list is made first and outlives it. Not on the
// heap: X-Plane may load and unload the plug-in many times.
struct Opened {
  std::mutex mu;
  std::vector<pid_t> pids;
};
Opened& opened() {
  static Opened state;
  return state;
}

}  // namespace

void reap_opened() {
  Opened& o = opened();
  std::lock_guard lock(o.mu);
  std::erase_if(o.pids, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

std::optional<std::string> open_program(const std::string& path, bool update) {
  reap_opened();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A session of its own: the setup program outlives X-Plane and is not ended with the core's group.
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK));

  std::string a0 = path, a1 = "--update";
  char* argv_plain[] = {a0.data(), nullptr};
  char* argv_update[] = {a0.data(), a1.data(), nullptr};
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, path.c_str(), &actions, &attributes, update ? argv_update : argv_plain, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "posix_spawn " + std::to_string(rc);
  Opened& o = opened();
  std::lock_guard lock(o.mu);
  o.pids.push_back(child);
  return std::nullopt;
}

}  // namespace avrel::plugin::platform
