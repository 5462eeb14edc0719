#pragma once
// Test support: this same test program started again as a helper process that
// runs one disabled case only (a writer to kill in the middle of its work, a
// holder of a lock), with its role and argument in the environment. Linux
// forks and execs /proc/self/exe; Windows starts GetModuleFileNameW's program
// with CreateProcessW. kill() is SIGKILL / TerminateProcess: nothing of the
// helper runs after it, as after a crash.
//
//   TEST(FilesHelper, DISABLED_WritesForever) {
//     const auto arg = avrel::test::helper_argument("write-forever");
//     if (!arg) GTEST_SKIP() << "the helper process of the kill-the-writer test";
//     ...
//   }
//   avrel::test::HelperProcess writer("FilesHelper.DISABLED_WritesForever", "write-forever", path);

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_program.hpp"

namespace avrel::test {

inline constexpr std::string_view HELPER_VARIABLE = "AVREL_TEST_HELPER";

// The argument of role `role` when this process is that helper; none otherwise.
inline std::optional<std::string> helper_argument(std::string_view role) {
  const char* value = std::getenv(std::string(HELPER_VARIABLE).c_str());
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  if (!text.starts_with(role) || text.size() <= role.size() || text[role.size()] != ':') return std::nullopt;
  return std::string(text.substr(role.size() + 1));
}

class HelperProcess {
 public:
  // Starts the helper; `test_name` is "Suite.DISABLED_Case".
  HelperProcess(std::string_view test_name, std::string_view role, std::string_view argument) {
    const std::string filter = "--gtest_filter=" + std::string(test_name);
    // Sharding would leave the helper's one case out; the helper variable is set afresh.
    const EnvChanges changes{{"GTEST_SHARD_INDEX", std::nullopt},
                             {"GTEST_TOTAL_SHARDS", std::nullopt},
                             {"GTEST_SHARD_STATUS_FILE", std::nullopt},
                             {"GTEST_OUTPUT", std::nullopt},
                             {std::string(HELPER_VARIABLE), std::string(role) + ":" + std::string(argument)}};
#ifdef _WIN32
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    if (length == 0 || length >= std::size(self)) return;
    std::wstring command = L"\"" + std::wstring(self, length) + L"\" " +
                           std::filesystem::path(filter).wstring() + L" --gtest_also_run_disabled_tests";
    std::wstring block = program_detail::environment_block(changes);
    // The helper's own report would only clutter this program's output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = null;
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                         nullptr, &start, &info)) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
    }
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
#else
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> entries;
    std::vector<char*> envp = program_detail::environment_pointers(changes, entries);
    std::string self = "/proc/self/exe";
    std::string also = "--gtest_also_run_disabled_tests";
    std::string filter_arg = filter;
    char* argv[] = {self.data(), filter_arg.data(), also.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 1);
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    pid_ = pid;
#endif
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() {
    kill();
    (void)wait();
  }

  // The helper's process id (its temporary files carry it).
  std::uint64_t pid() const { return static_cast<std::uint64_t>(pid_); }

  bool started() const {
#ifdef _WIN32
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  // Ends the helper at once, wherever it is.
  void kill() {
#ifdef _WIN32
    if (process_ != nullptr && !waited_) ::TerminateProcess(process_, 137);
#else
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
#endif
  }

  // Whether it has ended (its code then kept for wait()); never blocks.
  bool ended() {
    if (!started() || waited_) return true;
#ifdef _WIN32
    if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
#else
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    waited_ = true;
    if (WIFEXITED(status)) code_ = WEXITSTATUS(status);
    return true;
#endif
    (void)wait();
    return true;
  }

  // Waits until the helper has made `marker` (what it does once it is where
  // the test needs it), or has ended, or a minute has passed (only a hang
  // takes that long); true when the marker is there.
  bool wait_for_file(const std::filesystem::path& marker) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(marker) && !ended() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::filesystem::exists(marker);
  }

  // Its exit code once it has ended; none when it was killed (or never started).
  std::optional<int> wait() {
    if (!started()) return std::nullopt;
    if (!waited_) {
      waited_ = true;
#ifdef _WIN32
      ::WaitForSingleObject(process_, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(process_, &code) && code != 137) code_ = static_cast<int>(code);
      ::CloseHandle(process_);
#else
      int status = 0;
      pid_t got = -1;
      do {
        got = ::waitpid(pid_, &status, 0);
      } while (got < 0 && errno == EINTR);
      if (got == pid_ && WIFEXITED(status)) code_ = WEXITSTATUS(status);
#endif
    }
    return code_;
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
#else
  pid_t pid_ = -1;
#endif
  bool waited_ = false;
  std::optional<int> code_;
};

}  // namespace avrel::test
