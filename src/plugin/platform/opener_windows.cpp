#include "platform/opener.hpp"
#include "platform/text.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace avrel::plugin::platform {

std::optional<std::string> open_program(const std::string& path, bool update) {
  // The shell may hand the request to COM objects: this thread joins a
  // single-threaded apartment for the call.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = to_wide(path);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", file.c_str(), update ? L"--update" : nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return std::nullopt;
  return "ShellExecute " + std::to_string(static_cast<int>(code));
}

// The shell starts the program on its own: nothing to collect.
void reap_opened() {}

}  // namespace avrel::plugin::platform
