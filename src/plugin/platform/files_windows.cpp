#include "platform/files.hpp"
#include "platform/text.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <cwchar>

namespace avrel::plugin::platform {
namespace {

constexpr DWORD kFirstLineLimit = 1U << 20;  // a first line longer than this is not a path

}  // namespace

std::string user_data_folder() {
  std::string base;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known != nullptr) {
    base = to_utf8(known);
  }
  CoTaskMemFree(known);  // the buffer is the caller's even when the call fails
  if (base.empty()) {
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata != nullptr) base = to_utf8(appdata);
  }
  if (base.empty()) {
    wchar_t temp[261] = {};
    const DWORD n = GetTempPathW(260, temp);
    base = n > 0 && n <= 260 ? to_utf8(std::wstring_view(temp, n)) : std::string("C:\\Temp");
    if (base.empty()) base = "C:\\Temp";
  }
  return base;
}

bool ensure_folder(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.empty()) return false;
  // The parents first, each ignoring its own result; the folder's result decides.
  for (std::size_t i = 1; i < wide.size(); ++i) {
    if ((wide[i] == L'\\' || wide[i] == L'/') && wide[i - 1] != L':' && wide[i - 1] != L'\\' && wide[i - 1] != L'/') {
      (void)CreateDirectoryW(wide.substr(0, i).c_str(), nullptr);
    }
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool is_file(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void delete_file(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (!wide.empty()) (void)DeleteFileW(wide.c_str());
}

std::string read_first_line(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.empty()) return {};
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string line;
  char chunk[512];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      line.clear();
      break;
    }
    if (got == 0) break;
    const std::string_view part(chunk, got);
    const auto end = part.find('\n');
    line.append(part.substr(0, end));
    if (end != std::string_view::npos) break;
    if (line.size() > kFirstLineLimit) {
      line.clear();
      break;
    }
  }
  CloseHandle(file);
  return line;
}

std::FILE* open_for_append(const std::string& path) {
  const std::wstring wide = to_wide(path);
  return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"a");
}

std::tm utc_time(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

bool environment_variable(const char* name, std::string& value) {
  const std::wstring wide = to_wide(name);
  const wchar_t* v = wide.empty() ? nullptr : _wgetenv(wide.c_str());
  if (v == nullptr) return false;
  value = to_utf8(v);
  return true;
}

}  // namespace avrel::plugin::platform
