#pragma once
// Trimming of Unicode White_Space at both ends of UTF-8 text, as the release
// signer trims (its language's standard trim is Unicode-aware).

#include <cstdint>
#include <string_view>

namespace avrel::common::manifest_signature::detail {

inline bool is_white_space(std::uint32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

// Decodes the code point starting at text[i] (well-formed 1-3 byte forms only,
// which cover every White_Space character); 0 length when it is none of them.
inline std::size_t decode_at(std::string_view text, std::size_t i, std::uint32_t& cp) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])); };
  const std::uint32_t b0 = b(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xe0) == 0xc0 && i + 1 < text.size() && (b(i + 1) & 0xc0) == 0x80) {
    cp = ((b0 & 0x1f) << 6) | (b(i + 1) & 0x3f);
    return 2;
  }
  if ((b0 & 0xf0) == 0xe0 && i + 2 < text.size() && (b(i + 1) & 0xc0) == 0x80 && (b(i + 2) & 0xc0) == 0x80) {
    cp = ((b0 & 0x0f) << 12) | ((b(i + 1) & 0x3f) << 6) | (b(i + 2) & 0x3f);
    return 3;
  }
  return 0;
}

inline std::string_view trim_white_space(std::string_view text) noexcept {
  std::uint32_t cp = 0;
  while (!text.empty()) {
    const std::size_t n = decode_at(text, 0, cp);
    if (n == 0 || !is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80 && text.size() - start < 3) --start;
    const std::size_t n = decode_at(text, start, cp);
    if (n == 0 || start + n != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace avrel::common::manifest_signature::detail
