// Opens the setup program from inside X-Plane. The setup program leaves its
// own path in the run folder's setup-path file; the plug-in starts whatever
// that names, directly (no shell, fixed arguments), on a thread of its own so
// that X-Plane's main thread never waits.

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/windows.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace avrel::plugin::host {
namespace {

constexpr const char* MAKER_SITE = "https://avrelatc.app";

std::atomic<int> g_openers{0};  // opener threads still running
std::mutex g_opened_mu;
std::vector<pid_t> g_opened;  // setup programs started and not yet reaped

void reap_opened() {
  std::lock_guard lock(g_opened_mu);
  std::erase_if(g_opened, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void start_opener(bool update) {
  g_openers.fetch_add(1);
  try {
    std::thread([update] {
      try {
        open_setup_program(update);
      } catch (...) {
        // The opener reports nothing back; its log line is all.
      }
      g_openers.fetch_sub(1);
    }).detach();
  } catch (...) {
    g_openers.fetch_sub(1);
    log_category(SYSTEM, "setup: could not start a thread to open AvrelATC Setup");
  }
}

// At unload the code of a running opener thread would go with the file.
struct OpenersAtUnload {
  ~OpenersAtUnload() {
    for (int i = 0; i < 400 && g_openers.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reap_opened();
  }
} g_openers_at_unload;

}  // namespace

void open_setup() { start_opener(false); }
void open_setup_for_update() { start_opener(true); }

void open_setup_program(bool update) {
  reap_opened();
  const std::string folder = run_folder();
  std::string path = read_text_file_trimmed(folder + "/setup-path");
  if (!path.empty() && !is_file(path)) {
    log_category(SYSTEM, "setup: %s/setup-path names %s, which is not there", folder.c_str(), path.c_str());
    path.clear();
  }
  if (path.empty()) {
    log_category(SYSTEM,
                 "setup: AvrelATC Setup is not installed where the plugin can find it - download it from %s",
                 MAKER_SITE);
    return;
  }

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
  if (rc != 0) {
    log_category(SYSTEM, "setup: could not open %s (posix_spawn %d)", path.c_str(), rc);
    return;
  }
  {
    std::lock_guard lock(g_opened_mu);
    g_opened.push_back(child);
  }
  log_category(SYSTEM, "setup: opened %s%s", path.c_str(), update ? " --update" : "");
}

}  // namespace avrel::plugin::host
