#pragma once
// Test support: runs one of the build's own programs (a probe, a tool) to its
// end with some environment variables changed, its standard error read back
// through a pipe and its standard output discarded. Linux forks and execs;
// Windows starts it with CreateProcessW and an environment block of its own
// (where, unlike the process's own variables, an empty value can be given).

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace avrel::test {

// Variable name → value; none removes the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ProgramRun {
  std::optional<int> exit_code;  // none when it could not be run or did not exit by itself
  std::string err;               // what it wrote to standard error
};

// A program built into the same folder as this test program ("name" on
// Linux, "name.exe" on Windows): the way to find it on both, since a path the
// build wrote for Linux does not name the file for a Windows program.
inline std::filesystem::path beside_this_program(const std::string& name) {
#ifdef _WIN32
  wchar_t self[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  return std::filesystem::path(std::wstring(self, length)).parent_path() / (name + ".exe");
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
#endif
}

namespace program_detail {

#ifdef _WIN32
// This process's environment with `changes` applied, as CreateProcessW takes it.
inline std::wstring environment_block(const EnvChanges& changes) {
  std::wstring block;
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
      bool changed = false;
      for (const auto& [name, value] : changes) {
        const std::wstring wide = std::filesystem::path(name).wstring() + L"=";
        changed = changed || ::_wcsnicmp(e, wide.c_str(), wide.size()) == 0;
      }
      if (!changed) block.append(e).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      block.append(std::filesystem::path(std::u8string(name.begin(), name.end())).wstring() + L"=" +
                   std::filesystem::path(std::u8string(value->begin(), value->end())).wstring());
      block.push_back(L'\0');
    }
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}
#else
// This process's environment with `changes` applied, as execve takes it
// (pointers into `entries`).
inline std::vector<char*> environment_pointers(const EnvChanges& changes, std::vector<std::string>& entries) {
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr || changes.count(std::string(*e, static_cast<std::size_t>(eq - *e))) == 0) entries.emplace_back(*e);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  return envp;
}
#endif

}  // namespace program_detail

inline ProgramRun run_program(const std::filesystem::path& program, const EnvChanges& changes) {
  ProgramRun run;
#ifdef _WIN32
  std::wstring block = program_detail::environment_block(changes);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = null;
  start.hStdError = write_end;
  std::wstring command = L"\"" + program.wstring() + L"\"";
  PROCESS_INFORMATION info{};
  const bool started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &start, &info) != 0;
  ::CloseHandle(write_end);
  if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.err.append(buffer, got);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(info.hProcess, &code)) run.exit_code = static_cast<int>(code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  ::CloseHandle(read_end);
#else
  std::vector<std::string> entries;
  std::vector<char*> envp = program_detail::environment_pointers(changes, entries);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  int p[2];
  if (::pipe(p) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::dup2(p[1], STDERR_FILENO);
    ::close(p[0]);
    ::close(p[1]);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(p[1]);
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(p[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(p[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
#endif
  return run;
}

}  // namespace avrel::test
