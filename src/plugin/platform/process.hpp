#pragma once
// The core's process as the plug-in starts and ends it. Linux: posix_spawn in a
// process group of its own (every descriptor above stderr closed in the child),
// watched through a pidfd, the group ended as one. Windows: CreateProcessW in
// an unnamed job object that kills what is left in it when it is closed.

#include <expected>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace avrel::plugin::platform {

#ifdef _WIN32
using ProcessId = unsigned long;
// The core's program beside the plug-in's folder, and its name in texts.
inline constexpr const char* CORE_BESIDE_PLUGIN = "\\Resources\\win\\AvrelCore.exe";
inline constexpr const char* CORE_PROGRAM_NAME = "AvrelCore.exe";
inline constexpr const char* TERMINATE_CALL = "TerminateProcess";
#else
using ProcessId = pid_t;
inline constexpr const char* CORE_BESIDE_PLUGIN = "/Resources/lin/AvrelCore";
inline constexpr const char* CORE_PROGRAM_NAME = "AvrelCore";
inline constexpr const char* TERMINATE_CALL = "SIGKILL";
#endif

class CoreProcess {
 public:
  CoreProcess() = default;
  ~CoreProcess();
  CoreProcess(const CoreProcess&) = delete;
  CoreProcess& operator=(const CoreProcess&) = delete;

  // Starts `program --socket <socket> --token-file <token file>`; the error is
  // the supervisor's last-error text.
  std::expected<void, std::string> start(const std::string& program, const std::string& socket_path,
                                         const std::string& token_file);
  bool started() const;
  ProcessId id() const;  // 0 when none was started
  // True when the process has ended within ms (at once when none was started).
  bool wait_exit(int ms) const;
  // Ends the process and whatever it started, without waiting.
  void kill();
  // Lets the process go: whatever it left running ends, its handles are closed.
  void forget();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* job_ = nullptr;
  ProcessId id_ = 0;
#else
  pid_t pid_ = 0;
  int pidfd_ = -1;
#endif
};

}  // namespace avrel::plugin::platform
