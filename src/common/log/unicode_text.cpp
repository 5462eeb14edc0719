#include "unicode_text.hpp"

#include <unicode/uchar.h>

namespace avrel::common::text {

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1, cp = b0 & 0x1fU, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2, cp = b0 & 0x0fU, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3, cp = b0 & 0x07U, min = 0x10000;
  } else {
    return 0xfffd;
  }
  if (i + need >= s.size()) return 0xfffd;  // truncated at the end of the text
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0U) != 0x80U) return 0xfffd;
    cp = (cp << 6) | (b & 0x3fU);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  length = need + 1;
  return cp;
}

char32_t decode_before(std::string_view s, std::size_t end) noexcept {
  // Walk back over at most three continuation bytes to a lead byte.
  std::size_t start = end - 1;
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0U) == 0x80U; ++k) {
    --start;
  }
  std::size_t length = 0;
  const char32_t cp = decode_at(s, start, length);
  return start + length == end ? cp : char32_t{0xfffd};
}

bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace avrel::common::text
