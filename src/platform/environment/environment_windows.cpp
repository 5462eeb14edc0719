#include "avrel/platform/environment.hpp"

#include <windows.h>

#include <cstdlib>

namespace avrel::platform::environment {
namespace {

const wchar_t* wide_value(std::string_view name) {
  const std::wstring key = std::filesystem::path(std::u8string(name.begin(), name.end())).wstring();
  return ::_wgetenv(key.c_str());
}

}  // namespace

std::optional<std::string> variable(std::string_view name) {
  const wchar_t* value = wide_value(name);
  if (value == nullptr) return std::nullopt;
  // Unpaired surrogates become U+FFFD: the text is for reading, paths go through path_variable.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, value, -1, out.data(), length, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

std::optional<std::filesystem::path> path_variable(std::string_view name) {
  const wchar_t* value = wide_value(name);
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path temporary_folder() {
  wchar_t buffer[MAX_PATH + 2];
  using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  DWORD length = 0;
  if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (const FARPROC found = ::GetProcAddress(kernel, "GetTempPath2W")) {
      length = reinterpret_cast<TempPath2>(reinterpret_cast<void*>(found))(MAX_PATH + 1, buffer);
    }
  }
  if (length == 0) length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, length));
}

namespace {

std::wstring wide_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

}  // namespace

// _wputenv_s keeps the C runtime's copy and the process environment, which
// CreateProcessW hands on, the same.
bool set_variable(std::string_view name, std::string_view value) {
  return ::_wputenv_s(wide_text(name).c_str(), wide_text(value).c_str()) == 0;
}

void unset_variable(std::string_view name) { ::_wputenv_s(wide_text(name).c_str(), L""); }

}  // namespace avrel::platform::environment
