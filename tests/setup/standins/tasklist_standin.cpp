// Stands in for Windows' tasklist under Wine, whose own prints nothing. It
// answers the setup program's one question, and only when asked exactly so:
//   tasklist /FI "IMAGENAME eq <name>" /FO CSV /NH
// one CSV line per process of that image name, any letter case, or the
// information line that no task matches. Put beside the test program, it is
// the tasklist that CreateProcessW finds first.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const std::wstring prefix = L"IMAGENAME eq ";
  if (args == nullptr || count != 6 || std::wstring(args[1]) != L"/FI" || std::wstring(args[3]) != L"/FO" ||
      std::wstring(args[4]) != L"CSV" || std::wstring(args[5]) != L"/NH" ||
      std::wstring(args[2]).rfind(prefix, 0) != 0) {
    std::fputs("ERROR: Invalid argument/option.\r\n", stderr);
    return 1;
  }
  const std::wstring image = std::wstring(args[2]).substr(prefix.size());
  int found = 0;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (::_wcsicmp(entry.szExeFile, image.c_str()) != 0) continue;
    std::printf("\"%ls\",\"%lu\",\"Console\",\"1\",\"1,024 K\"\r\n", entry.szExeFile, entry.th32ProcessID);
    ++found;
  }
  ::CloseHandle(snapshot);
  if (found == 0) std::printf("INFO: No tasks are running which match the specified criteria.\r\n");
  return 0;
}
