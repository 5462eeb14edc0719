/*
 * Starts the core suspended, puts it in a job object and then lets it run, keeping the process
 * handle, the job handle and the id. wait_exit and kill work on the process handle; forget closes
 * both handles, and closing the job is what ends the processes still in it. Where no job could be
 * set up, ending the core takes a kill before forget.
 */
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <avrel/plugin/host.hpp>

#include <windows.h>

namespace avrel::plugin::platform {

CoreProcess::~CoreProcess() { forget(); }

std::expected<void, std::string> CoreProcess::start(const std::string& program, const std::string& socket_path,
                                                    const std::string& token_file) {
  const std::wstring application = to_wide(program);
  // CreateProcessW may write into its command line, so it gets a string of its own. The quotes
  // keep a path with spaces in one argument.
  std::wstring command = L"\"" + application + L"\" --socket \"" + to_wide(socket_path) + L"\" --token-file \"" +
                         to_wide(token_file) + L"\"";
  // The job ends the core, and whatever it started, when its last handle
  // closes: at unload, or when X-Plane itself ends or crashes.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Without this limit, closing the job would leave its processes running, so a job that refuses
    // it is given up.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(job);
      job = nullptr;
    }
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so nothing it starts escapes it.
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD error = GetLastError();
    if (job != nullptr) CloseHandle(job);
    return std::unexpected("CreateProcess failed (error " + std::to_string(error) + ")");
  }
  if (job != nullptr && !AssignProcessToJobObject(job, info.hProcess)) {
    log("WARNING: the sidecar could not join its job object (error %lu) — it will be stopped on unload, but not if "
        "X-Plane crashes",
        GetLastError());
  }
  // The thread handle serves for this one call. The process handle stays open, which also keeps
  // Windows from giving the id to another process.
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  job_ = job;
  id_ = info.dwProcessId;
  return {};
}

bool CoreProcess::started() const { return process_ != nullptr; }
ProcessId CoreProcess::id() const { return id_; }

bool CoreProcess::wait_exit(int ms) const {
  if (process_ == nullptr) return true;
  // A negative ms becomes 0, a look without waiting; cast as it is, -1 would turn into INFINITE.
  return WaitForSingleObject(process_, ms > 0 ? static_cast<DWORD>(ms) : 0) == WAIT_OBJECT_0;
}

void CoreProcess::kill() {
  if (process_ != nullptr) (void)TerminateProcess(process_, 1);
}

void CoreProcess::forget() {
  if (process_ != nullptr) CloseHandle(process_);
  // Closing the job kills whatever is left in it.
  if (job_ != nullptr) CloseHandle(job_);
  // Cleared so that a second call, such as the destructor's after an explicit forget, closes
  // nothing twice.
  process_ = nullptr;
  job_ = nullptr;
  id_ = 0;
}

}  // namespace avrel::plugin::platform
