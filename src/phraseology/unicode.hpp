#pragma once
// Small UTF-8 and Unicode helpers shared by the phraseology sources. Texts are
// taken as UTF-8; a byte that does not start a valid sequence is read as one
// U+FFFD of length 1, so a walk always advances and copies bytes unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace avrel::phraseology::unicode {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the text
};

// Beyond ASCII; decode() below settles ASCII bytes inline, the text's usual case.
CodePoint decode_sequence(std::string_view text, std::size_t at) noexcept;
inline CodePoint decode(std::string_view text, std::size_t at) noexcept {
  if (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80U) {
    return {static_cast<char32_t>(static_cast<unsigned char>(text[at])), 1};
  }
  return decode_sequence(text, at);
}
void append(std::string& out, char32_t cp);

// The Unicode White_Space set.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr bool is_ascii_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper(char32_t c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char32_t c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;

// Unicode white space removed from both ends.
std::string_view trim(std::string_view text) noexcept;
// True when the text is empty or holds only white space.
bool is_blank(std::string_view text) noexcept;
bool is_ascii(std::string_view text) noexcept;
bool is_valid_utf8(std::string_view text) noexcept;

// Full Unicode case mappings (a character may map to several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// One character's full upper-case mapping, as UTF-8.
std::string upper_of(char32_t cp);

// Unicode Alphabetic property; numeric general categories (Nd, Nl, No).
bool is_alphabetic(char32_t cp) noexcept;
bool is_numeric(char32_t cp) noexcept;

}  // namespace avrel::phraseology::unicode
