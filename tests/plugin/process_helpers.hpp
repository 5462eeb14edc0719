#pragma once
// Helpers for the tests that start real processes: a scratch folder, an
// environment variable set for one test, a wait on a condition with a clear
// limit, and the stub core's record lines.

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"

namespace avrel::plugin::testing {

class ScratchDir {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  avrel::test::TempDir dir_{"avrel-plugin"};
};

// The plug-in's tests name the shared scope EnvVar.
using EnvVar = avrel::test::ScopedEnv;

// Real time, generous: a loaded CI machine may be slow to start a process.
inline bool wait_until(const std::function<bool()>& condition, int limit_ms = 15'000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#ifdef _WIN32
inline bool process_gone(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

inline void kill_process(unsigned long pid) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid); process != nullptr) {
    TerminateProcess(process, 9);
    CloseHandle(process);
  }
}
#else
inline void kill_process(pid_t pid) { ::kill(pid, SIGKILL); }

// Gone, or a zombie nobody has reaped yet (an orphan waits for init).
inline bool process_gone(pid_t pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}
#endif

// One line of the stub core's record: "key=value ..." with args= last.
struct StubLaunch {
  std::map<std::string, std::string> fields;
  std::string args;
  const std::string& operator[](const std::string& key) const {
    static const std::string none;
    auto it = fields.find(key);
    return it != fields.end() ? it->second : none;
  }
};

inline std::vector<StubLaunch> read_stub_record(const std::string& path) {
  std::vector<StubLaunch> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    StubLaunch launch;
    const auto at = line.find(" args=");
    if (at != std::string::npos) launch.args = line.substr(at + 6);
    std::istringstream words(line.substr(0, at));
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) launch.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    out.push_back(std::move(launch));
  }
  return out;
}

}  // namespace avrel::plugin::testing
