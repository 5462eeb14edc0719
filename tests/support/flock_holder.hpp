#pragma once
// Test support: another process holding a file's lock, as the setup program
// would: util-linux flock(1) takes it exclusively, touches `ready` and keeps
// it for `seconds` (the shell and its sleep inherit the lock).

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace avrel::test {

// Returns once flock(1) holds the lock (`ready` exists), or after 5 s. The
// holder leads a process group of its own: kill(-pid, ...) ends all of it.
inline pid_t hold_with_flock(const std::filesystem::path& lock_file, const std::filesystem::path& ready,
                             const char* seconds) {
  // Built before the fork, so the child only execs; the paths reach the shell
  // as arguments, never inside its script.
  const std::string lock = lock_file.string();
  const std::string marker = ready.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execlp("flock", "flock", "-x", lock.c_str(), "sh", "-c", "touch \"$1\"; sleep \"$2\"", "sh", marker.c_str(),
             seconds, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

}  // namespace avrel::test
