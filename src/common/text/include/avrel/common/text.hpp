#pragma once
// UTF-8 helpers. "Well-formed" follows the Unicode table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF and no
// sequence cut short by the end of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace avrel::common::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence starting at s[i], or 0 when there is none.
std::size_t sequence_length(std::string_view s, std::size_t i) noexcept;

// The code point at `i`, moving `i` past it; a byte that does not begin a
// well-formed sequence gives U+FFFD and moves one byte, so a walk always
// advances and never reads past the end.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept;

// Appends `cp` as UTF-8, as given (callers pass scalar values).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s) noexcept;

// Unicode's White_Space property (25 code points; the table is fixed by the
// standard and small enough to keep here rather than ask ICU per character).
constexpr bool is_white_space(std::uint32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// A letter or digit in Unicode's sense: Alphabetic, or a numeric category
// (Nd, Nl, No). ASCII is answered without asking ICU.
bool is_alphanumeric(char32_t cp) noexcept;

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s) noexcept;

// Each maximal ill-formed subpart becomes one U+FFFD (the practice Unicode
// recommends); well-formed text comes back unchanged.
std::string replace_invalid(std::string_view s);

}  // namespace avrel::common::text
