// Opens the setup program from inside X-Plane. The setup program leaves its
// own path in the run folder's setup-path file; the plug-in starts whatever
// that names (Linux: directly, no shell, fixed arguments; Windows: through the
// shell), on a thread of its own so that X-Plane's main thread never waits.

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/windows.hpp>

#include "platform/files.hpp"
#include "platform/opener.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace avrel::plugin::host {
namespace {

constexpr const char* MAKER_SITE = "https://avrelatc.app";

std::atomic<int> g_openers{0};  // opener threads still running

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
  // Made before this guard, the platform's list of started programs is
  // destroyed after it.
  OpenersAtUnload() { platform::reap_opened(); }
  ~OpenersAtUnload() {
    for (int i = 0; i < 400 && g_openers.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    platform::reap_opened();
  }
} g_openers_at_unload;

}  // namespace

void open_setup() { start_opener(false); }
void open_setup_for_update() { start_opener(true); }

void open_setup_program(bool update) {
  const std::string folder = run_folder();
  std::string path = read_text_file_trimmed(folder + platform::PATH_SEPARATOR + "setup-path");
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
  if (const auto failure = platform::open_program(path, update)) {
    log_category(SYSTEM, "setup: could not open %s (%s)", path.c_str(), failure->c_str());
    return;
  }
  log_category(SYSTEM, "setup: opened %s%s", path.c_str(), update ? " --update" : "");
}

}  // namespace avrel::plugin::host
