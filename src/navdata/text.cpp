/*
 * Text helpers for navigation data: UTF-8 access, trimming and splitting on Unicode spaces, case
 * mapping and strict number parsing. Code point work goes through the common text library, and
 * trim and split_tokens build on next_code_point and is_unicode_space. Non-ASCII case mapping
 * passes through icu_map, which converts to UTF-16 for ICU and back. The parsers accept one
 * leading plus sign, require the whole text to be used and return nullopt instead of throwing.
 */
#include <avrel/navdata/text.hpp>

#include <avrel/common/text.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <limits>
#include <system_error>

namespace avrel::navdata::text {

namespace {

template <typename T>
std::optional<T> parse_unsigned(std::string_view t) noexcept {
  // from_chars does not take a plus sign, so it is removed here. The digit test that follows then
  // turns away "+", "++5" and "+-5".
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
  }
  if (t.empty() || t.front() < '0' || t.front() > '9') {
    return std::nullopt;
  }
  T v{};
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Values too large for T fail as well: "65536" is rejected for 16 bits. The pointer test rejects
  // trailing characters, as in "12a".
  if (ec != std::errc{} || p != t.data() + t.size()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept { return common::text::is_valid_utf8(bytes); }

std::string decode_utf8_lossy(std::string_view bytes) { return common::text::replace_invalid(bytes); }

bool is_unicode_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
  return common::text::next_code_point(s, pos);
}

void append_code_point(std::string& out, char32_t cp) { common::text::append_utf8(out, cp); }

// Returns a view into s, so the caller's buffer has to outlive it. Text made up of spaces alone
// gives an empty view.
std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t p = begin;
    if (!is_unicode_space(next_code_point(s, p))) {
      break;
    }
    begin = p;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Continuation bytes have the form 10xxxxxx. The space U+3000 is E3 80 80, so two steps back
    // reach E3, where decoding can start.
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    std::size_t p = start;
    if (!is_unicode_space(next_code_point(s, p))) {
      break;
    }
    end = start;
  }
  return s.substr(begin, end - begin);
}

// The tokens are views into s and stay valid only as long as its buffer. Runs of spaces yield no
// empty tokens, and earlier contents of out are discarded.
void split_tokens(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  std::size_t token_start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t here = i;
    const auto b = static_cast<unsigned char>(s[i]);
    bool space;
    // ASCII bytes are classified without decoding; both branches must move i forward or the loop
    // would not end.
    if (b < 0x80) {
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
      ++i;
    } else {
      space = is_unicode_space(next_code_point(s, i));
    }
    if (space) {
      if (token_start != std::string_view::npos) {
        out.push_back(s.substr(token_start, here - token_start));
        token_start = std::string_view::npos;
      }
    } else if (token_start == std::string_view::npos) {
      token_start = here;
    }
  }
  if (token_start != std::string_view::npos) {
    out.push_back(s.substr(token_start));
  }
}

// Joins from position first onwards; a first at or beyond the end gives an empty string.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    if (i != first) {
      out.push_back(' ');
    }
    out.append(tokens[i]);
  }
  return out;
}

namespace {

bool is_ascii(std::string_view s) noexcept {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Runs an ICU case mapping over valid UTF-8 (invalid input is made valid first).
template <typename Mapper>
std::string icu_map(std::string_view utf8, Mapper mapper) {
  const std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : decode_utf8_lossy(utf8);
  std::u16string wide;
  wide.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const char32_t cp = next_code_point(valid, pos);
    if (cp >= 0x10000) {
      // Splits a code point above U+FFFF into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
      // giving D83D and DE00. The loop after the mapping reverses this.
      wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
  }
  // Case mapping can lengthen text, as when one sharp s becomes SS, so there is room for three
  // units per input unit.
  std::u16string mapped(wide.size() * 3 + 4, u'\0');
  const std::int32_t length = mapper(mapped.data(), static_cast<std::int32_t>(mapped.size()), wide.data(),
                                     static_cast<std::int32_t>(wide.size()));
  // On failure the text comes back unmapped, though with any invalid UTF-8 already replaced.
  if (length < 0) {
    return valid;
  }
  mapped.resize(static_cast<std::size_t>(length));
  std::string out;
  out.reserve(mapped.size());
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    char32_t cp = mapped[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < mapped.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(mapped[i + 1]) - 0xDC00);
      ++i;
    }
    append_code_point(out, cp);
  }
  return out;
}

}  // namespace

std::string to_upper_full(std::string_view utf8) {
  // ASCII has no length-changing or contextual mappings, so the plain byte loop gives the same
  // result without the conversions.
  if (is_ascii(utf8)) {
    return to_upper_ascii(utf8);
  }
  return icu_map(utf8, [](UChar* dst, std::int32_t cap, const UChar* src, std::int32_t len) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = u_strToUpper(dst, cap, src, len, "", &status);
    return U_FAILURE(status) ? -1 : n;
  });
}

std::string to_lower_per_char(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  // One code point at a time, so no context rule (such as the Greek final
  // sigma) applies.
  return icu_map(utf8, [](UChar* dst, std::int32_t cap, const UChar* src, std::int32_t len) {
    std::int32_t written = 0;
    std::int32_t i = 0;
    while (i < len) {
      // A surrogate pair is passed as one piece, because its halves have no case mapping of their
      // own.
      const std::int32_t unit = U16_IS_LEAD(src[i]) && i + 1 < len ? 2 : 1;
      UErrorCode status = U_ZERO_ERROR;
      // Writes behind the earlier output with the remaining capacity, so a full buffer surfaces as
      // a failure status.
      const std::int32_t n = u_strToLower(dst + written, cap - written, src + i, unit, "", &status);
      if (U_FAILURE(status)) {
        return -1;
      }
      written += n;
      i += unit;
    }
    return written;
  });
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Only a to z are folded. Other bytes must match exactly, so an accented letter differs from its
// capital.
bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') {
      x = static_cast<char>(x - 'a' + 'A');
    }
    if (y >= 'a' && y <= 'z') {
      y = static_cast<char>(y - 'a' + 'A');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

bool is_alphanumeric(char32_t cp) noexcept {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  return u_isalnum(static_cast<UChar32>(cp)) != 0;
}

std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept { return parse_unsigned<std::uint16_t>(text); }
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept { return parse_unsigned<std::uint64_t>(text); }

std::optional<std::int32_t> parse_i32(std::string_view t) noexcept {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    // Without this test "+-5" would pass as -5, since from_chars accepts the minus left after the
    // plus is gone.
    if (!t.empty() && t.front() == '-') {
      return std::nullopt;
    }
  }
  if (t.empty()) {
    return std::nullopt;
  }
  std::int32_t v{};
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || p != t.data() + t.size()) {
    return std::nullopt;
  }
  return v;
}

// Besides decimal numbers, from_chars also reads the words inf and nan, so a returned value need
// not be finite.
std::optional<double> parse_double(std::string_view t) noexcept {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') {
      return std::nullopt;
    }
  }
  if (t.empty()) {
    return std::nullopt;
  }
  double v{};
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Tested before the range error because from_chars still reports where the number ended, so an
  // oversized number with trailing characters is rejected.
  if (p != t.data() + t.size()) {
    return std::nullopt;
  }
  // from_chars leaves v untouched here, so the result is derived from the text: "1e999" gives
  // infinity and "-1e-999" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as strtod does;
    // callers reject what is not finite.
    const bool negative = t.front() == '-';
    bool has_nonzero_mantissa = false;
    for (const char c : t) {
      // Stops at the exponent so that its digits are not taken for part of the mantissa.
      if (c == 'e' || c == 'E') {
        break;
      }
      if (c >= '1' && c <= '9') {
        has_nonzero_mantissa = true;
      }
    }
    const bool underflow = t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
    if (underflow || !has_nonzero_mantissa) {
      return negative ? -0.0 : 0.0;
    }
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc{}) {
    return std::nullopt;
  }
  return v;
}

}  // namespace avrel::navdata::text
