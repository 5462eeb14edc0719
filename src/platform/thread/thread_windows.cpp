/*
 * Names threads and starts detached ones through Win32. The naming calls are looked up in kernel32
 * and may be absent, in which case naming does nothing and reading gives "unnamed". A detached
 * body travels to its thread in a heap object whose ownership passes over once the thread has
 * started.
 */
#include <avrel/platform/thread.hpp>

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace avrel::platform::thread {
namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looked up at run time: older Windows (and older Wine) lack the calls.
template <class Call>
Call kernel_call(const char* name) {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(kernel, name)));
}

SetDescription set_description() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // lookup, found or not, is not repeated.
  static const SetDescription found = kernel_call<SetDescription>("SetThreadDescription");
  return found;
}

GetDescription get_description() {
  static const GetDescription found = kernel_call<GetDescription>("GetThreadDescription");
  return found;
}

// Carries the body through the single pointer that CreateThread hands to a new thread.
struct Detached {
  std::move_only_function<void()> body;
};

DWORD WINAPI run_detached(void* given) {
  // Takes ownership first, so the body is destroyed on this thread when it returns.
  const std::unique_ptr<Detached> job(static_cast<Detached*>(given));
  try {
    job->body();
  } catch (...) {
    std::terminate();  // as a std::thread does with an escaping exception
  }
  return 0;
}

}  // namespace

void set_thread_name(std::string_view name) noexcept {
  const SetDescription call = set_description();
  // The length limit also keeps the size within the int that the conversion takes.
  if (call == nullptr || name.size() > 1024) return;
  try {
    // The first conversion measures, the second fills. With an explicit length no terminator is
    // counted; the wstring supplies its own.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    (void)call(::GetCurrentThread(), wide.c_str());
  } catch (...) {
    // Out of memory for a thread's name: it keeps the one it had.
  }
}

std::string thread_name() {
  const GetDescription call = get_description();
  PWSTR text = nullptr;
  if (call == nullptr || call(::GetCurrentThread(), &text) < 0 || text == nullptr) return "unnamed";
  std::string out;
  // A length of -1 makes the count include the terminator: "abc" measures 4 and is cut back to 3,
  // and an empty name measures 1 and is reported as "unnamed".
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length > 1) {
    out.resize(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));  // the terminator
  }
  ::LocalFree(text);
  return out.empty() ? "unnamed" : out;
}

std::expected<void, std::error_code> start_detached(std::move_only_function<void()> body) {
  std::unique_ptr<Detached> job;
  try {
    job = std::make_unique<Detached>(Detached{std::move(body)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  // The new thread may finish and delete the job before this call returns, so after success the
  // pointer must not be dereferenced here. On failure the unique_ptr still owns the job and drops
  // the body.
  const HANDLE started = ::CreateThread(nullptr, 0, run_detached, job.get(), 0, nullptr);
  if (started == nullptr)
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  (void)job.release();  // the thread owns it now
  ::CloseHandle(started);
  return {};
}

}  // namespace avrel::platform::thread
