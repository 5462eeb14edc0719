#include <avrel/platform/process.hpp>

#include <windows.h>
#include <tlhelp32.h>

namespace avrel::platform::process {
namespace {

// The id of the process that created this one, from the system's process
// list; 0 when it cannot be read.
DWORD parent_id_now() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

// Read when the program is loaded, before main, while the parent most likely
// still runs (Windows keeps the id of a parent that has ended).
const DWORD g_parent_at_load = parent_id_now();

std::uint64_t created_at(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ParentWatch ParentWatch::of_parent(Method method) { return of(static_cast<pid_t>(g_parent_at_load), method); }

ParentWatch ParentWatch::of(pid_t parent, Method) {
  // A program started from outside Windows (under Wine, from a Linux shell) has no parent to watch.
  if (parent <= 0) return ParentWatch(parent, NO_HANDLE, false);
  if (static_cast<DWORD>(parent) != g_parent_at_load) return ParentWatch(parent, NO_HANDLE, true);
  const HANDLE handle =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(parent));
  if (handle == nullptr) {
    // No such process: it has ended already. Any other refusal (a parent
    // beyond this process's rights) leaves nothing to watch, and the process
    // that started this one ends it by its own means.
    return ParentWatch(parent, NO_HANDLE, ::GetLastError() == ERROR_INVALID_PARAMETER);
  }
  // The parent ended and its id went to a process started after this one: not ours.
  const std::uint64_t parent_created = created_at(handle);
  const std::uint64_t self_created = created_at(::GetCurrentProcess());
  if (parent_created != 0 && self_created != 0 && parent_created > self_created) {
    ::CloseHandle(handle);
    return ParentWatch(parent, NO_HANDLE, true);
  }
  return ParentWatch(parent, reinterpret_cast<std::intptr_t>(handle), false);
}

void ParentWatch::close_handle() noexcept {
  if (handle_ != NO_HANDLE) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = NO_HANDLE;
}

bool ParentWatch::gone() const {
  if (gone_at_start_) return true;
  if (handle_ == NO_HANDLE) return false;
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
}

}  // namespace avrel::platform::process
