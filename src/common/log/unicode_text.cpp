#include "unicode_text.hpp"

#include <avrel/common/text.hpp>

namespace avrel::common::text {

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) noexcept {
  std::size_t next = i;
  const char32_t cp = next_code_point(s, next);
  length = next - i;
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

}  // namespace avrel::common::text
