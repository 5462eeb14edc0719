#pragma once
// A path as UTF-8 text, for what is shown, printed or written: Linux paths
// are their bytes already; on Windows path::string() would convert to the
// code page and throw on a folder name outside it (a user named José).

#include <filesystem>
#include <string>
#include <string_view>

namespace avrel::setup {

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// UTF-8 text (a line of a file) as a path; the inverse of path_text.
inline std::filesystem::path path_of_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace avrel::setup
