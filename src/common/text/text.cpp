/*
 * Decodes, encodes, checks and repairs UTF-8 on one shared set of rules. lead_of gives the bounds
 * a lead byte sets, accepted_after counts the bytes that meet them, and sequence_length turns that
 * count into a length; the decoder, the validity check and the repair build on it. Nothing is kept
 * between calls, so a walk's position lives in the caller's index.
 */
#include <avrel/common/text.hpp>

#include <unicode/uchar.h>

namespace avrel::common::text {

namespace {

// Bounds of the first continuation byte after lead byte b0; the later ones
// are always 0x80..0xBF. `need` is 0 for a byte that cannot lead.
struct Lead {
  std::size_t need = 0;
  unsigned lo = 0x80U;
  unsigned hi = 0xBFU;
};

// The narrowed bounds keep out what the bare bit pattern would let in: E0 before a byte below A0
// and F0 before one below 90 would be overlong, ED before one above 9F a surrogate, F4 before one
// above 8F beyond U+10FFFF. C0 and C1 could lead only overlong forms.
Lead lead_of(unsigned b0) noexcept {
  if (b0 >= 0xC2U && b0 <= 0xDFU) return {1, 0x80U, 0xBFU};
  if (b0 >= 0xE0U && b0 <= 0xEFU) return {2, b0 == 0xE0U ? 0xA0U : 0x80U, b0 == 0xEDU ? 0x9FU : 0xBFU};
  if (b0 >= 0xF0U && b0 <= 0xF4U) return {3, b0 == 0xF0U ? 0x90U : 0x80U, b0 == 0xF4U ? 0x8FU : 0xBFU};
  return {};
}

// How many bytes after the lead byte are acceptable, up to `lead.need`.
std::size_t accepted_after(std::string_view s, std::size_t i, Lead lead) noexcept {
  std::size_t n = 0;
  while (n < lead.need && i + 1 + n < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + 1 + n]);
    if (b < lead.lo || b > lead.hi) break;
    // Only the first continuation byte has narrowed bounds; `lead` is a copy, so widening it stays
    // local.
    lead.lo = 0x80U;
    lead.hi = 0xBFU;
    ++n;
  }
  return n;
}

}  // namespace

std::size_t sequence_length(std::string_view s, std::size_t i) noexcept {
  if (i >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80U) return 1;
  const Lead lead = lead_of(b0);
  if (lead.need == 0) return 0;
  return accepted_after(s, i, lead) == lead.need ? lead.need + 1 : 0;
}

char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
  const std::size_t n = sequence_length(s, i);
  if (n == 0) {
    ++i;
    return kReplacement;
  }
  const auto b0 = static_cast<unsigned char>(s[i]);
  char32_t cp = n == 1 ? b0 : b0 & (n == 2 ? 0x1FU : n == 3 ? 0x0FU : 0x07U);
  for (std::size_t k = 1; k < n; ++k) {
    // E2 82 AC: 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = U+20AC.
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
  }
  i += n;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80U) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string replace_invalid(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequence_length(s, i);
    if (n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    const Lead lead = lead_of(static_cast<unsigned char>(s[i]));
    // E2 82 41 skips two bytes for one U+FFFD and keeps the A, where next_code_point would give
    // U+FFFD twice.
    i += 1 + accepted_after(s, i, lead);
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!is_white_space(next_code_point(s, next))) break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0U) == 0x80U) --back;
    std::size_t probe = back;
    // In 41 20 80 the step back lands on 20, whose decoding ends before the stray 80; `probe !=
    // end` stops there, so ill-formed bytes are not trimmed.
    if (!is_white_space(next_code_point(s, probe)) || probe != end) break;
    end = back;
  }
  return s.substr(start, end - start);
}

bool is_alphanumeric(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) return true;
  // Digits such as U+0663 are not Alphabetic, so the category is asked as well.
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace avrel::common::text
