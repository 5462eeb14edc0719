/*
 * Trims blanks and upper-cases letters by fixed ASCII comparisons, so no locale changes the result
 * and other bytes pass through.
 */
#pragma once
// Small ASCII text helpers of the responder's sources.

#include <string>
#include <string_view>

namespace avrel::core::responder::text {

inline bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The view points into the caller's characters and must not outlive them.
inline std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

inline std::string trim_upper(std::string_view s) {
  std::string out(trim(s));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace avrel::core::responder::text
