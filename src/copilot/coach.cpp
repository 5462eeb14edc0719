/*
 * Turns raw name text into a usable name, or into nothing when it does not qualify. Text is
 * decoded to code points, split into words, joined again with single spaces and checked against a
 * small set of permitted characters. pilot_name ties this together: the configured text has to
 * pass sanitise_name as a whole, and if it does not, first_name cuts the fallback down to its
 * first word and runs that through sanitise_name too. No state is kept between calls.
 */
#include "avrel/copilot/coach.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <vector>

#include <avrel/common/text.hpp>

namespace avrel::copilot::coach {
namespace {

namespace text = common::text;

constexpr std::size_t max_name_characters = 32;
constexpr char32_t right_single_quote = 0x2019;

bool is_name_letter(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  // Code points from 0x80 to 0xA9 are refused before ICU is asked.
  return cp >= 0xAA && u_isUAlphabetic(static_cast<UChar32>(cp));
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  // The loop has no step of its own: it relies on next_code_point moving i past what it decoded.
  for (std::size_t i = 0; i < s.size();) out.push_back(text::next_code_point(s, i));
  return out;
}

// The words of the text split at Unicode white space.
std::vector<std::vector<char32_t>> words_of(std::string_view s) {
  std::vector<std::vector<char32_t>> words;
  std::vector<char32_t> word;
  for (const char32_t cp : code_points(s)) {
    if (text::is_white_space(cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from vector has no promised contents, so it is cleared before it collects the next
      // word.
      word.clear();
    } else {
      word.push_back(cp);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string to_utf8(const std::vector<char32_t>& cps) {
  std::string out;
  for (const char32_t cp : cps) text::append_utf8(out, cp);
  return out;
}

// Full Unicode upper-casing of one character ("ß" gives "SS").
std::string upper_cased(char32_t cp) {
  // Two UTF-16 units are enough for one code point; the result gets more room because upper-casing
  // can lengthen it.
  std::array<UChar, 2> source{};
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source.data(), length, 2, static_cast<UChar32>(cp), error);
  std::array<UChar, 16> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), source.data(), length, "", &status);
  std::string out;
  // If the conversion fails or does not fit the buffer, the character is kept as it came.
  if (error || U_FAILURE(status) || n <= 0 || n > static_cast<int32_t>(upper.size())) {
    text::append_utf8(out, cp);
    return out;
  }
  const auto count = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = upper[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
      const char32_t low = upper[++i];
      // Joins a surrogate pair: 0xD801 and 0xDC00 give 0x10000 + (1 << 10) + 0 = 0x10400.
      text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      text::append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> sanitise_name(std::string_view name) {
  std::vector<char32_t> joined;
  for (const auto& word : words_of(name)) {
    if (!joined.empty()) joined.push_back(U' ');
    joined.insert(joined.end(), word.begin(), word.end());
  }
  // The limit counts code points after joining, the single spaces included, not bytes.
  if (joined.empty() || joined.size() > max_name_characters) return std::nullopt;
  bool has_letter = false;
  for (const char32_t cp : joined) {
    const bool letter = is_name_letter(cp);
    if (!letter && cp != U' ' && cp != U'\'' && cp != U'-' && cp != U'.' && cp != right_single_quote) {
      return std::nullopt;
    }
    has_letter = has_letter || letter;
  }
  // Punctuation alone, such as "-.", passes the loop but is no name.
  if (!has_letter) return std::nullopt;
  return to_utf8(joined);
}

std::optional<std::string> first_name(std::string_view name) {
  auto words = words_of(name);
  if (words.empty()) return std::nullopt;
  auto& word = words.front();
  for (const char32_t cp : word) {
    if (cp == U'@') return std::nullopt;  // an e-mail address is no name
  }
  std::size_t begin = 0;
  std::size_t end = word.size();
  while (begin < end && !is_name_letter(word[begin])) ++begin;
  while (end > begin && !is_name_letter(word[end - 1])) --end;
  // Only the ends were trimmed, so "(anna)," becomes "anna" while an inner hyphen or apostrophe
  // stays. A word without letters is empty by now and sanitise_name refuses it.
  auto clean = sanitise_name(to_utf8(std::vector<char32_t>(word.begin() + static_cast<std::ptrdiff_t>(begin),
                                                           word.begin() + static_cast<std::ptrdiff_t>(end))));
  if (!clean) return std::nullopt;
  const auto cps = code_points(*clean);
  for (const char32_t cp : cps) {
    // One capital anywhere means the spelling is kept: "deVries" stays as it is, "anna" goes on to
    // become "Anna".
    if (u_isUUppercase(static_cast<UChar32>(cp))) return clean;
  }
  std::string out = upper_cased(cps.front());
  for (std::size_t i = 1; i < cps.size(); ++i) text::append_utf8(out, cps[i]);
  return out;
}

std::optional<std::string> pilot_name(std::string_view configured, std::optional<std::string_view> fallback) {
  if (auto name = sanitise_name(configured)) return name;
  if (fallback) return first_name(*fallback);
  return std::nullopt;
}

}  // namespace avrel::copilot::coach
