/*
 * Turns identifiers into words to be spoken. letter_word looks up one letter, spell_walk strings
 * such words together for spell and spell_letters, spoken_fix_name chooses between a whole word
 * and spelling, and spoken_procedure_name applies these to the letters and the remainder of a
 * procedure identifier.
 */
#include "avrel/phraseology/alphabet.hpp"

#include <algorithm>
#include <array>

#include "avrel/phraseology/number.hpp"
#include "unicode.hpp"

namespace avrel::phraseology::alphabet {
namespace {

// Must stay in order from a to z, as letter_word indexes it by distance from 'A'.
constexpr std::array<std::string_view, 26> kPhoneticAlphabet = {
    "alfa", "bravo", "charlie", "delta", "echo",    "foxtrot", "golf",    "hotel",  "india",
    "juliett", "kilo", "lima",  "mike",  "november", "oscar",  "papa",    "quebec", "romeo",
    "sierra", "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu"};

std::string capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty()) out[0] = unicode::ascii_upper(out[0]);
  return out;
}

bool is_letter(char c) { return unicode::is_ascii_letter(static_cast<unsigned char>(c)); }

bool is_five_letters(std::string_view s) { return s.size() == 5 && std::all_of(s.begin(), s.end(), is_letter); }

// Characters that are neither letters nor accepted digits are dropped, so "N-B" gives "November
// Bravo". The language affects digits only.
std::string spell_walk(std::string_view text, Language language, bool digits) {
  std::string out;
  out.reserve(text.size() * 8);
  for (const char c : text) {
    std::string word;
    if (is_letter(c)) {
      word = *letter_word(c);
    } else if (digits && c >= '0' && c <= '9') {
      word = capitalised(number::digit_word(static_cast<std::uint8_t>(c - '0'), language));
    } else {
      continue;
    }
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

}  // namespace

std::optional<std::string> letter_word(char letter) {
  if (!is_letter(letter)) return std::nullopt;
  return capitalised(kPhoneticAlphabet[static_cast<std::size_t>(unicode::ascii_upper(letter) - 'A')]);
}

std::string spell(std::string_view text, Language language) { return spell_walk(text, language, true); }

std::string spell_letters(std::string_view text) { return spell_walk(text, Language::English, false); }

// Exactly five letters are said as a word, "RIVET" as "Rivet"; anything else is spelled, "BIG" as
// "Bravo India Golf".
std::string spoken_fix_name(std::string_view ident, Language language) {
  const std::string_view trimmed = unicode::trim(ident);
  if (is_five_letters(trimmed)) {
    return capitalised(unicode::ascii_lower(trimmed));
  }
  return spell(trimmed, language);
}

// Splits the identifier after its leading letters and tries to complete them from the fix names.
// "RIVE2A" with "RIVET" among the fixes gives "Rivet" followed by "2A" spelled out. The first
// fitting name in list order wins.
std::string spoken_procedure_name(std::string_view ident, std::span<const std::string> fix_names, Language language) {
  const std::string id = unicode::ascii_upper(unicode::trim(ident));
  const std::size_t prefix_len = static_cast<std::size_t>(
      std::find_if_not(id.begin(), id.end(), is_letter) - id.begin());
  // Both views point into id, which therefore has to stay alive and unchanged until the end.
  const std::string_view prefix = std::string_view(id).substr(0, prefix_len);
  const std::string_view rest = std::string_view(id).substr(prefix_len);
  std::string spoken_prefix;
  bool matched = false;
  if (!prefix.empty() && prefix.size() <= 5) {
    for (const std::string& name : fix_names) {
      const std::string fix = unicode::ascii_upper(unicode::trim(name));
      if (is_five_letters(fix) && std::string_view(fix).starts_with(prefix)) {
        spoken_prefix = spoken_fix_name(fix, language);
        matched = true;
        break;
      }
    }
  }
  if (!matched) {
    // With no matching fix, five letters are still spoken as a word, while shorter or longer
    // prefixes are spelled.
    spoken_prefix = prefix.size() == 5 ? spoken_fix_name(prefix, language) : spell(prefix, language);
  }
  const std::string spoken_rest = spell(rest, language);
  // Either part may be empty; returning the other alone avoids a stray space.
  if (spoken_prefix.empty()) return spoken_rest;
  if (spoken_rest.empty()) return spoken_prefix;
  return spoken_prefix + " " + spoken_rest;
}

}  // namespace avrel::phraseology::alphabet
