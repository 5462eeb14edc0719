#include "platform/text.hpp"
#include "platform/token_file.hpp"

#include <windows.h>
#include <sddl.h>

namespace avrel::plugin::platform {

std::expected<void, std::string> write_token_file(const std::string& path, std::string_view token) {
  const std::wstring wide = to_wide(path);
  (void)DeleteFileW(wide.c_str());
  // A protected DACL with one entry: full access for the file's owner. When
  // it cannot be built, the file gets the folder's default security.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                           nullptr)) {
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
