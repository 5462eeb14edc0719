/*
 * Converts in two passes each way: one call asks for the length, the next fills a string of that
 * size. Malformed text gives an empty result instead of replacement characters.
 */
#include "platform/text.hpp"

#include <windows.h>

#include <climits>

namespace avrel::plugin::platform {

std::wstring to_wide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  // With an explicit length the view needs no terminator, and n counts none.
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n) != n) return {};
  return out;
}

std::string to_utf8(std::wstring_view text) {
  // A UTF-16 unit takes at most 3 bytes in UTF-8, so with this limit the byte count fits an int.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX / 4)) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), n, nullptr, nullptr) != n) {
    return {};
  }
  return out;
}

}  // namespace avrel::plugin::platform
