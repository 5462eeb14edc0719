#include <avrel/platform/thread.hpp>

#include <windows.h>

#include <string>

namespace avrel::platform::thread {
namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: older Windows (and older Wine) lack the call.
SetDescription set_description() {
  static const SetDescription found = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetDescription{nullptr};
    return reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return found;
}

}  // namespace

void set_thread_name(std::string_view name) noexcept {
  const SetDescription call = set_description();
  if (call == nullptr || name.size() > 1024) return;
  try {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    (void)call(::GetCurrentThread(), wide.c_str());
  } catch (...) {
    // Out of memory for a thread's name: it keeps the one it had.
  }
}

}  // namespace avrel::platform::thread
