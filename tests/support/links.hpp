#pragma once
// Test support: whether this system lets a test make a symbolic link to a
// folder (Linux does; Wine's C++ library and a Windows user without the right
// do not), so that link cases run where they can and say why they skip.

#include <filesystem>
#include <system_error>

namespace avrel::test {

inline bool links_work(const std::filesystem::path& scratch) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(scratch, scratch / ".link-probe", ec);
  if (ec) return false;
  std::filesystem::remove(scratch / ".link-probe", ec);
  return true;
}

}  // namespace avrel::test
