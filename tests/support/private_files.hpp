#pragma once
// Test support: what a program made inside a folder is readable by its owner
// only. Lists every file whose mode is not 0600 and every folder whose mode is
// not 0700 (the folder itself included), so a failure names what leaked.
// Windows has no such modes (the per-user folders are the user's own there):
// checks of them are made where FILE_MODES says so, and not_private() itself
// fails there, so that no check of modes passes unseen.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

namespace avrel::test {

inline constexpr bool FILE_MODES =
#ifdef _WIN32
    false;
#else
    true;
#endif

inline std::string not_private(const std::filesystem::path& root) {
#ifdef _WIN32
  return "no file modes on Windows: " + root.string();
#else
  std::ostringstream out;
  const auto check = [&](const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    const unsigned mode = st.st_mode & 07777U;
    if (S_ISDIR(st.st_mode) && mode != 0700U) out << "folder " << p.string() << " is " << std::oct << mode << "\n";
    if (S_ISREG(st.st_mode) && mode != 0600U) out << "file " << p.string() << " is " << std::oct << mode << "\n";
    out << std::dec;
  };
  check(root);
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    check(it->path());
  }
  return out.str();
#endif
}

}  // namespace avrel::test
