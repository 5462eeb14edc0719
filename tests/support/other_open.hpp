#pragma once
// Test support, Windows only: a file held open the way many Windows programs
// open one, sharing reading and writing but not deletion, so that a rename
// over it is refused until it is closed. Linux has no such refusal.

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

namespace avrel::test {

class OpenWithoutDeleteSharing {
 public:
  explicit OpenWithoutDeleteSharing(const std::filesystem::path& file)
      : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenWithoutDeleteSharing() {
    if (is_open()) ::CloseHandle(handle_);
  }
  OpenWithoutDeleteSharing(const OpenWithoutDeleteSharing&) = delete;
  OpenWithoutDeleteSharing& operator=(const OpenWithoutDeleteSharing&) = delete;
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace avrel::test
#endif
