#include "platform/text.hpp"
#include "platform/token_file.hpp"

#include <windows.h>
#include <sddl.h>

namespace avrel::plugin::platform {
namespace {

// The security descriptor's text: a protected DACL granting full access to the
// file's owner (OW) and, by name, to the user this process runs as. Wine maps
// only the named user to the file's Unix owner; with OW alone the file ends up
// mode 0000, read-only to Windows calls, and the token file could not be
// deleted at stop.
std::wstring owner_only_sddl() {
  std::wstring sddl = L"D:P(A;;FA;;;OW)";
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sddl;
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0 && size <= 4096) {
    std::string buffer(size, '\0');
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      wchar_t* sid = nullptr;
      if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        sddl += L"(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
      }
    }
  }
  CloseHandle(token);
  return sddl;
}

}  // namespace

std::expected<void, std::string> write_token_file(const std::string& path, std::string_view token) {
  const std::wstring wide = to_wide(path);
  (void)DeleteFileW(wide.c_str());
  // When the descriptor cannot be built, the file gets the folder's default security.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(owner_only_sddl().c_str(), SDDL_REVISION_1,
                                                           &descriptor, nullptr)) {
    attributes.lpSecurityDescriptor = descriptor;
  }
  HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = wide.empty() ? ERROR_INVALID_NAME : GetLastError();
  if (descriptor != nullptr) LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected("could not create the token file (error " + std::to_string(error) + ")");
  }
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, token.data(), static_cast<DWORD>(token.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != token.size()) return std::unexpected(std::string("short write to the token file"));
  return {};
}

}  // namespace avrel::plugin::platform
