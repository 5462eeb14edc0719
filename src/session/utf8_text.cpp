/*
 * Checks, repairs, lower-cases and searches UTF-8 text, on top of the shared text helpers and ICU.
 * The functions hold no state between calls, and the search reports byte offsets into the text it
 * was given.
 */
#include "utf8_text.hpp"

#include <avrel/common/text.hpp>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace avrel::session {

bool valid_utf8(std::string_view s) noexcept { return common::text::is_valid_utf8(s); }

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = common::text::sequence_length(s, i);
    if (n > 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    // Skip the lead byte and every continuation byte after it: a coarser fold
    // than common::text::replace_invalid, kept so record lines stay as before.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0U) == 0x80U) ++i;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

FoldedMatch find_folded(std::string_view text, std::string_view word) noexcept {
  const auto fold = [](char32_t cp) { return u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT); };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t t = start;
    std::size_t w = 0;
    while (w < word.size() && t < text.size()) {
      if (fold(common::text::next_code_point(text, t)) != fold(common::text::next_code_point(word, w))) break;
      // Both cursors have already moved on, so t is the end of the match. The length can differ
      // from word's: the three-byte Kelvin sign matches "k" and gives 3. An empty word never gets
      // here and yields npos.
      if (w == word.size()) return {start, t - start};
    }
    // Steps by code point rather than by byte, so a match can't start inside a well-formed
    // character.
    common::text::next_code_point(text, start);
  }
  return {};
}

}  // namespace avrel::session
