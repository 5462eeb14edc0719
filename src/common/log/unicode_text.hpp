#pragma once
// Small UTF-8 helpers shared by the line builder and the redaction. Invalid
// bytes never fail anything: they count as one character that is neither
// white space nor a letter or digit.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace avrel::common::text {

// Length in bytes of the Unicode White_Space character starting at `i`, or 0.
inline std::size_t white_space_at(std::string_view s, std::size_t i) noexcept {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    return (b == ' ' || (b >= 0x09 && b <= 0x0d)) ? 1 : 0;
  }
  auto at = [&](std::size_t k) -> unsigned { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0U; };
  switch (b) {
    case 0xc2:  // U+0085, U+00A0
      return (at(i + 1) == 0x85 || at(i + 1) == 0xa0) ? 2 : 0;
    case 0xe1:  // U+1680
      return (at(i + 1) == 0x9a && at(i + 2) == 0x80) ? 3 : 0;
    case 0xe2: {
      const unsigned b1 = at(i + 1), b2 = at(i + 2);
      if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
      if (b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
      return 0;
    }
    case 0xe3:  // U+3000
      return (at(i + 1) == 0x80 && at(i + 2) == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

inline bool contains_white_space(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (white_space_at(s, i) != 0) return true;
  }
  return false;
}

// Decodes the character at `i`; `length` gets its size (1 for an invalid byte,
// which decodes as U+FFFD).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) noexcept;

// The character that ends just before `end` (end > 0), decoded the same way.
char32_t decode_before(std::string_view s, std::size_t end) noexcept;


}  // namespace avrel::common::text
