/*
 * Decides by fixed Spanish and English phrases whether a transmission asks for or touches on
 * transit, and sorts short identifiers into kinds. Both transit questions pass the text through
 * words(), which folds case and accents and splits at punctuation, and then compare whole words,
 * so the tables must hold lower-case words without accents. A traffic information phrase settles
 * either question as no before the requests are looked at. The identifier test stands apart and
 * works on ASCII bytes. Nothing here keeps state between calls.
 */
#include "avrel/scenarios/reports.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "avrel/scenarios/executor.hpp"

namespace avrel::scenarios {

namespace reports {

namespace {

using Phrase = std::initializer_list<std::string_view>;

// Traffic information: a transmission holding one of these is not the call.
const std::array<Phrase, 8> traffic_information = {{
    {"informacion", "de", "transito"},
    {"informacion", "del", "transito"},
    {"informacion", "transito"},
    {"informacion", "de", "trafico"},
    {"traffic", "information"},
    {"information", "on", "traffic"},
    {"transito", "a", "la", "vista"},
    {"traffic", "in", "sight"},
}};

// An entry matches adjacent words only, which is why "plan de vuelo presentado" stands beside
// "plan presentado": neither finds the other.
const std::array<Phrase, 26> requests = {{
    {"listo", "para", "copiar"},
    {"listos", "para", "copiar"},
    {"solicito", "transito"},
    {"solicitamos", "transito"},
    {"permiso", "de", "transito"},
    {"autorizacion", "de", "transito"},
    {"ready", "to", "copy"},
    {"request", "transit"},
    {"requesting", "transit"},
    {"transit", "clearance"},
    {"transito", "presentado"},
    {"plan", "presentado"},
    {"plan", "de", "vuelo", "presentado"},
    {"solicito", "instrucciones"},
    {"solicita", "instrucciones"},
    {"daria", "instrucciones"},
    {"da", "instrucciones"},
    {"listo", "para", "instrucciones"},
    {"solicito", "autorizacion"},
    {"solicita", "autorizacion"},
    {"listo", "para", "la", "autorizacion"},
    {"request", "instructions"},
    {"requesting", "instructions"},
    {"ready", "for", "instructions"},
    {"transit", "on", "file"},
    {"plan", "on", "file"},
}};

// One of these words alone is enough for mentions_transit; asks_for_transit does not look at them.
constexpr std::array<std::string_view, 12> keywords = {
    "intenciones", "intencion", "intentions", "transito", "transit", "instrucciones",
    "instructions", "copiar", "copy", "autorizacion", "clearance", "plan"};

// True when the phrase stands in w as an unbroken run of whole words; an empty phrase never
// matches.
bool occurs(const std::vector<std::string>& w, Phrase phrase) {
  const std::size_t n = phrase.size();
  if (n == 0 || w.size() < n) return false;
  for (std::size_t i = 0; i + n <= w.size(); ++i) {
    // The bound i + n <= w.size() keeps this three-iterator comparison inside w: with 4 words and
    // a phrase of 3, i takes 0 and 1.
    if (std::equal(phrase.begin(), phrase.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

template <class Table>
bool any_occurs(const std::vector<std::string>& w, const Table& table) {
  return std::any_of(table.begin(), table.end(), [&w](Phrase p) { return occurs(w, p); });
}

bool numeric(UChar32 c) noexcept {
  const auto t = static_cast<UCharCategory>(u_charType(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Needs composed, lower-case input: "É" arrives as 0xE9 because words() composes and lowers first.
// Letters not listed pass unchanged.
UChar32 folded(UChar32 c) noexcept {
  switch (c) {
    case 0xE1: return 'a';
    case 0xE9: return 'e';
    case 0xED: return 'i';
    case 0xF1: return 'n';
    case 0xF3: return 'o';
    case 0xFA:
    case 0xFC: return 'u';
    default: return c;
  }
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  // ICU counts lengths in int32_t, so a text too long for that gives no words at all.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Composed first, so that a letter and its combining accent fold as one.
  UErrorCode status = U_ZERO_ERROR;
  if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = composed;
  }
  // The root locale keeps the result independent of the machine's settings; Turkish rules would
  // turn "I" into a dotless letter that misses the tables.
  u.toLower(icu::Locale::getRoot());
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    word.clear();
  };
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // A character outside the basic plane takes two UTF-16 units, so the step depends on c.
    i += U16_LENGTH(c);
    // Digits count as part of a word: "118.3" gives "118" and "3", while "fl95" stays whole.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric(c)) {
      icu::UnicodeString one(folded(c));
      one.toUTF8String(word);
    } else {
      flush();  // punctuation, symbols and white space all separate words
    }
  }
  // The last word has no separator after it to push it out.
  flush();
  return out;
}

// The veto wins over a request in the same text: "solicito información de tránsito" gives false.
bool asks_for_transit(std::string_view text) {
  const std::vector<std::string> w = words(text);
  return !any_occurs(w, traffic_information) && any_occurs(w, requests);
}

// Wider than asks_for_transit: "tránsito" on its own is true here and false there.
bool mentions_transit(std::string_view text) {
  const std::vector<std::string> w = words(text);
  if (any_occurs(w, traffic_information)) return false;
  if (any_occurs(w, requests)) return true;
  return std::any_of(w.begin(), w.end(), [](const std::string& word) {
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
  });
}

}  // namespace reports

// Ignores surrounding white space and ASCII case. Three letters give 1, as do four characters
// starting with SA; four letters starting with K give 2; the rest give 0. So " eze " gives 1,
// "kjfk" 2 and "K1AB" 0.
int ident_kind(std::string_view identifier) noexcept {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!identifier.empty() && space(identifier.front())) identifier.remove_prefix(1);
  while (!identifier.empty() && space(identifier.back())) identifier.remove_suffix(1);
  std::array<char, 4> up{};
  if (identifier.size() != 3 && identifier.size() != 4) return 0;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    const char c = identifier[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const bool all_letters = std::all_of(identifier.begin(), identifier.end(), letter);
  if (identifier.size() == 3) return all_letters ? 1 : 0;
  if (up[0] == 'S' && up[1] == 'A') return 1;
  if (all_letters && up[0] == 'K') return 2;
  return 0;
}

}  // namespace avrel::scenarios
