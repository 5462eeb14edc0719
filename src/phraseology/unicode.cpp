/*
 * Implements the UTF-8 helpers over the common text functions and ICU. Case mapping takes a short
 * way for pure ASCII; other text is converted to UTF-16, mapped by ICU in map_case and converted
 * back. trim and to_utf16 walk the text by decoding one character after another, so they never cut
 * through a sequence.
 */
#include "unicode.hpp"

#include <avrel/common/text.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

namespace avrel::phraseology::unicode {

CodePoint decode_sequence(std::string_view text, std::size_t at) noexcept {
  std::size_t next = at;
  const char32_t cp = common::text::next_code_point(text, next);
  return {cp, next - at};
}

void append(std::string& out, char32_t cp) { common::text::append_utf8(out, cp); }

// Bytes from 0x80 up are untouched, so multi-byte characters stay intact.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The size comparison must come first: std::equal takes no end for b and would read past a shorter
// one. Accented letters that differ in case count as different.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint c = decode(text, begin);
    if (!is_white_space(c.value)) break;
    begin += c.length;
  }
  // From the back: find the end of the last character that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const CodePoint c = decode(text, i);
    i += c.length;
    if (!is_white_space(c.value)) end = i;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) noexcept { return trim(text).empty(); }

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_valid_utf8(std::string_view text) noexcept { return common::text::is_valid_utf8(text); }

namespace {

// Characters from U+10000 up become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction
// and gives 0xD83D and 0xDE00. No UTF-8 sequence yields more units than it has bytes, so the
// reserved space is enough.
std::vector<UChar> to_utf16(std::string_view text) {
  std::vector<UChar> out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = decode(text, i);
    i += c.length;
    if (c.value >= 0x10000) {
      const char32_t v = c.value - 0x10000;
      out.push_back(static_cast<UChar>(0xD800 + (v >> 10)));
      out.push_back(static_cast<UChar>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<UChar>(c.value));
    }
  }
  return out;
}

// Takes a count because the mapping buffer is usually larger than its result; units past the count
// are not text.
std::string from_utf16(const std::vector<UChar>& units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00);
      ++i;
    }
    append(out, cp);
  }
  return out;
}

using Mapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The upper flag serves the ASCII branch alone and must agree with the mapper passed in.
std::string map_case(std::string_view text, Mapper mapper, bool upper) {
  if (is_ascii(text)) {
    return upper ? ascii_upper(text) : ascii_lower(text);
  }
  const std::vector<UChar> source = to_utf16(text);
  const auto source_len = static_cast<int32_t>(source.size());
  // A full mapping grows a text at most threefold.
  std::vector<UChar> dest(source.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = mapper(dest.data(), static_cast<int32_t>(dest.size()), source.data(), source_len, "", &status);
  // On overflow ICU returns the length it needs, so the second call has exactly enough room. The
  // status must be reset first, since ICU functions do nothing when they are handed a failure. The
  // missing terminator is just a warning, which U_FAILURE does not count.
  if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    dest.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = mapper(dest.data(), n, source.data(), source_len, "", &status);
  }
  // If mapping fails, the text comes back unchanged rather than empty.
  if (U_FAILURE(status) || n < 0) {
    return std::string(text);
  }
  return from_utf16(dest, static_cast<std::size_t>(n));
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, u_strToLower, false); }
std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper, true); }

// Returns a string because one character may map to several: "ß" becomes "SS".
std::string upper_of(char32_t cp) {
  std::string one;
  append(one, cp);
  return to_upper(one);
}

bool is_alphabetic(char32_t cp) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0; }

// Wider than the decimal digits: superscripts, fractions and Roman numeral characters count too.
bool is_numeric(char32_t cp) noexcept {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace avrel::phraseology::unicode
