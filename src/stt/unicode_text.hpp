#pragma once
// Small Unicode helpers over UTF-8 text (ICU's character properties).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace avrel::stt::detail {

// Code point starting at byte offset i; U+FFFD for an invalid sequence.
inline UChar32 code_point_at(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, offset, length, c);
  return c < 0 ? 0xFFFD : c;
}

// Code point ending just before byte offset i (i > 0).
inline UChar32 code_point_before(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"  // inside ICU's macro
  U8_PREV(s, 0, offset, c);
#pragma GCC diagnostic pop
  return c < 0 ? 0xFFFD : c;
}

// A Unicode letter (Alphabetic) or number (Nd, Nl, No).
inline bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

inline bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

// Walks the text code point by code point, calling f(begin, end, c).
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t begin = offset;
    UChar32 c = 0;
    U8_NEXT(s, offset, length, c);
    f(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset), c < 0 ? 0xFFFD : c);
  }
}

inline std::vector<std::string> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = std::string_view::npos;
  for_each_code_point(text, [&](std::size_t begin, std::size_t, UChar32 c) {
    if (is_white_space(c)) {
      if (start != std::string_view::npos) words.emplace_back(text.substr(start, begin - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = begin;
    }
  });
  if (start != std::string_view::npos) words.emplace_back(text.substr(start));
  return words;
}

inline std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for_each_code_point(text, [&](std::size_t begin, std::size_t end, UChar32 c) {
    if (!is_white_space(c)) {
      if (first == text.size()) first = begin;
      last = end;
    }
  });
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

}  // namespace avrel::stt::detail
