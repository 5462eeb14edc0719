#include "avrel/platform/environment.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

namespace avrel::platform::environment {
namespace {

// The program's one pair of conversions at the Windows calls: UTF-8 inside,
// UTF-16 at the call.
std::wstring wide_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

// Unpaired surrogates become U+FFFD: the text is for reading, paths go through path_variable.
std::string utf8_text(const wchar_t* value) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, value, -1, out.data(), length, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

const wchar_t* wide_value(std::string_view name) { return ::_wgetenv(wide_text(name).c_str()); }

}  // namespace

std::optional<std::string> variable(std::string_view name) {
  const wchar_t* value = wide_value(name);
  if (value == nullptr) return std::nullopt;
  return utf8_text(value);
}

std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(utf8_text(wide[i]));
  ::LocalFree(wide);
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

// _wputenv_s keeps the C runtime's copy and the process environment, which
// CreateProcessW hands on, the same.
bool set_variable(std::string_view name, std::string_view value) {
  return ::_wputenv_s(wide_text(name).c_str(), wide_text(value).c_str()) == 0;
}

void unset_variable(std::string_view name) { ::_wputenv_s(wide_text(name).c_str(), L""); }

}  // namespace avrel::platform::environment
