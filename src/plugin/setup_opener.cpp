// Opens the setup program from inside X-Plane. The setup program leaves its
// own path in the run folder's setup-path file; the plug-in starts whatever
// that names (Linux: directly, no shell, fixed arguments; Windows: through the
// shell), on a thread of its own so that X-Plane's main thread never waits.

#include <avrel/plugin/host.hpp>
#include <avrel/plugin/windows.hpp>

#include "platform/files.hpp"
#include "platform/opener.hpp"
#include "platform/thread.hpp"

#include <string>

namespace avrel::plugin::host {
namespace {

constexpr const char* MAKER_SITE = "https://avrelatc.app";

void start_opener(bool update) {
  bool started = false;
  try {
    started = platform::start_thread([update] {
      try {
        open_setup_program(update);
      } catch (...) {
        // The opener reports nothing back; its log line is all.
      }
    });
  } catch (...) {
    // No thread, said below.
  }
  if (!started) log_category(SYSTEM, "setup: could not start a thread to open AvrelATC Setup");
}

// The opener threads end before the file goes: X-Plane's stop waits for them
// (Linux) or each holds the file itself (Windows). A host that unloads without
// the stop has them waited for here (Linux: a thread's exit takes no lock
// that the unload holds, as long as it made no thread_local objects, and the
// openers make none).
struct OpenersAtUnload {
  // Made before this guard, the platform's lists of threads and of started
  // programs are destroyed after it.
  OpenersAtUnload() {
    platform::end_threads();
    platform::reap_opened();
  }
  ~OpenersAtUnload() {
    platform::end_threads();
    platform::reap_opened();
  }
} g_openers_at_unload;

}  // namespace

void open_setup() { start_opener(false); }
void open_setup_for_update() { start_opener(true); }
void end_setup_openers() { platform::end_threads(); }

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
