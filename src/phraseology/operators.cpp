/*
 * Turns callsigns and aircraft type designators into spoken words, and sorts callsigns into
 * airline, military or other. Input is split by shape into letters and number, the letters are
 * looked up in constant tables, and what finds no entry is tried as a spoken name with a number or
 * spelled out letter by letter. Digits go through number::digit_words and letters through
 * alphabet::spell. Apart from the one callsign a KeptSpokenCallsign holds, nothing is remembered
 * between calls.
 */
#include "avrel/phraseology/operators.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "avrel/phraseology/alphabet.hpp"
#include "avrel/phraseology/number.hpp"
#include "unicode.hpp"

namespace avrel::phraseology::operators {
namespace {

// Both views point at string literals, so a telephony found in a table stays valid after the
// lookup.
struct Telephony {
  std::string_view designator;
  std::string_view telephony;
};

// Searched from front to back, so the order of rows is free. Designators must be upper case,
// because lookups compare exactly after upper-casing the input. The count in the type must equal
// the rows: if it is larger, the spare rows are empty and an empty code would match them.
constexpr std::array<Telephony, 35> AIRLINE_TELEPHONY = {{
    {"AAL", "American"},   {"ACA", "Air Canada"}, {"AEA", "Europa"},  {"AFR", "Airfrans"},
    {"ARG", "Argentina"},  {"AVA", "Avianca"},    {"BAW", "Speedbird"}, {"CMP", "Copa"},
    {"DAL", "Delta"},      {"DLH", "Lufthansa"},  {"ETH", "Ethiopian"}, {"IBE", "Iberia"},
    {"KLM", "KLM"},        {"QTR", "Qatari"},     {"TAM", "TAM"},     {"UAE", "Emirates"},
    {"UAL", "United"},     {"AJB", "Amjet"},      {"AMX", "Aeromexico"}, {"ANS", "Aeroandes"},
    {"ARE", "LAN Colombia"}, {"AUT", "Austral"},  {"AZU", "Azul"},    {"BOV", "Boliviana"},
    {"EZY", "Easy"},       {"FBZ", "Bondi"},      {"FDX", "FedEx"},   {"GLO", "Gol Transporte"},
    {"JES", "Smartbird"},  {"LAN", "LAN Chile"},  {"LAP", "Paraguaya"}, {"RYR", "Ryanair"},
    {"SWA", "Southwest"},  {"TAP", "Air Portugal"}, {"THY", "Turkish"},
}};

// Shares no designator with the airline table, so which table is asked first doesn't change the
// answer. Keep it so when adding rows.
constexpr std::array<Telephony, 15> MILITARY_TELEPHONY = {{
    {"AFP", "Portuguese Air Force"}, {"ASY", "Aussie"},         {"BRS", "Brazilian Air Force"},
    {"CNV", "Convoy"},               {"FAC", "Colombian Air Force"}, {"FAE", "Ecuadorian Airforce"},
    {"FAG", "Fuaer"},                {"FAM", "Famex"},          {"GAF", "German Air Force"},
    {"HAF", "Hellenic Air Force"},   {"KIW", "Kiwi"},           {"NAF", "Netherlands Air Force"},
    {"RCH", "Reach"},                {"RFR", "Rafair"},         {"SAM", "Sam"},
}};

struct AircraftType {
  std::string_view designator;
  std::string_view maker;
  // Digits to be read one by one. It also decides is_airline_type, so filling it in changes more
  // than the wording.
  std::string_view model;  // empty: none
};

// Several designators may share one model: A20N and A320 are both said as 320.
constexpr std::array<AircraftType, 55> AIRCRAFT_TYPES = {{
    {"A19N", "Airbus", "319"}, {"A20N", "Airbus", "320"}, {"A21N", "Airbus", "321"}, {"A318", "Airbus", "318"},
    {"A319", "Airbus", "319"}, {"A320", "Airbus", "320"}, {"A321", "Airbus", "321"}, {"A332", "Airbus", "330"},
    {"A333", "Airbus", "330"}, {"A339", "Airbus", "330"}, {"A359", "Airbus", "350"}, {"A35K", "Airbus", "350"},
    {"A388", "Airbus", "380"}, {"AT43", "ATR", "42"},     {"AT45", "ATR", "42"},     {"AT72", "ATR", "72"},
    {"AT75", "ATR", "72"},     {"AT76", "ATR", "72"},     {"B37M", "Boeing", "737"}, {"B38M", "Boeing", "737"},
    {"B39M", "Boeing", "737"}, {"B737", "Boeing", "737"}, {"B738", "Boeing", "737"}, {"B739", "Boeing", "737"},
    {"B744", "Boeing", "747"}, {"B748", "Boeing", "747"}, {"B752", "Boeing", "757"}, {"B763", "Boeing", "767"},
    {"B764", "Boeing", "767"}, {"B772", "Boeing", "777"}, {"B77L", "Boeing", "777"}, {"B77W", "Boeing", "777"},
    {"B788", "Boeing", "787"}, {"B789", "Boeing", "787"}, {"B78X", "Boeing", "787"}, {"BE20", "Beechcraft", ""},
    {"BE58", "Beechcraft", ""}, {"C150", "Cessna", ""},   {"C152", "Cessna", ""},    {"C172", "Cessna", ""},
    {"C182", "Cessna", ""},    {"C206", "Cessna", ""},    {"C208", "Cessna", ""},    {"C210", "Cessna", ""},
    {"E170", "Embraer", "170"}, {"E175", "Embraer", "175"}, {"E190", "Embraer", "190"}, {"E195", "Embraer", "195"},
    {"E290", "Embraer", "190"}, {"E295", "Embraer", "195"}, {"E75L", "Embraer", "175"}, {"P28A", "Piper", ""},
    {"P28B", "Piper", ""},     {"P28R", "Piper", ""},     {"PA34", "Piper", ""},
}};

// Compares case exactly, so callers pass an upper-case designator.
template <std::size_t N>
std::optional<std::string_view> by_designator(const std::array<Telephony, N>& table, std::string_view designator) {
  for (const Telephony& row : table) {
    if (row.designator == designator) return row.telephony;
  }
  return std::nullopt;
}

// Compares the whole name, ignoring ASCII case: "speedbird" matches, a part of a name doesn't.
template <std::size_t N>
bool has_telephony(const std::array<Telephony, N>& table, std::string_view words) {
  return std::any_of(table.begin(), table.end(),
                     [&](const Telephony& row) { return unicode::equals_ignore_ascii_case(row.telephony, words); });
}

// The result points into the constant table, or is null when the type is not listed. Input may be
// in lower case or have white space around it.
const AircraftType* find_type(std::string_view designator) {
  const std::string code = unicode::ascii_upper(unicode::trim(designator));
  for (const AircraftType& row : AIRCRAFT_TYPES) {
    if (row.designator == code) return &row;
  }
  return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return unicode::is_ascii_letter(static_cast<unsigned char>(c)); }

// Accepts three letters, one to max_digits digits and up to two closing letters: "BAW123A" gives
// "BAW" and "123A". A text like "N123AB" fails at its second character. Case is kept as written,
// and the designator isn't checked against a table.
std::optional<SplitCallsign> split(std::string_view text, std::size_t max_digits) {
  // Three letters and a digit need four characters; this test also guards the three index reads
  // that follow.
  if (text.size() < 4 || !unicode::is_ascii(text)) return std::nullopt;
  if (!is_letter(text[0]) || !is_letter(text[1]) || !is_letter(text[2])) return std::nullopt;
  std::size_t i = 3;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::size_t digits = i - 3;
  if (digits < 1 || digits > max_digits) return std::nullopt;
  const std::string_view suffix = text.substr(i);
  if (suffix.size() > 2 || !std::all_of(suffix.begin(), suffix.end(), is_letter)) return std::nullopt;
  return SplitCallsign{std::string(text.substr(0, 3)), std::string(text.substr(3))};
}

// Runs of white space, Unicode kinds included, count as one break, so no word is ever empty.
// parse_callsign relies on that when it reads w[0]. The views borrow from text.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::CodePoint c = unicode::decode(text, i);
    if (unicode::is_white_space(c.value)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    // Advances by whole code points, so a multi-byte letter is never cut in two.
    i += c.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += unicode::decode(text, i).length;
  return n;
}

// Splits after the first code point, not the first byte, so an accented initial is upper-cased
// whole.
std::string title_case(std::string_view word) {
  if (word.empty()) return {};
  const unicode::CodePoint first = unicode::decode(word, 0);
  return unicode::to_upper(word.substr(0, first.length)) + unicode::to_lower(word.substr(first.length));
}

// Drops hyphens, spaces and anything else that isn't an ASCII letter or digit: "rch-12a" becomes
// "RCH12A".
std::string compact_form(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_letter(c) || is_digit(c)) out.push_back(unicode::ascii_upper(c));
  }
  return out;
}

}  // namespace

std::optional<std::string_view> airline_telephony(std::string_view code) {
  return by_designator(AIRLINE_TELEPHONY, unicode::ascii_upper(unicode::trim(code)));
}

// Trims, and allows four digits, where the compact form allows five and takes the text untrimmed.
std::optional<SplitCallsign> split_airline_callsign(std::string_view text) { return split(unicode::trim(text), 4); }

std::optional<SplitCallsign> split_compact_callsign(std::string_view text) { return split(text, 5); }

// Reads a name followed by a number, such as "Speedbird 12A". The result is the name, its words
// joined by single spaces, and "12A".
std::optional<ParsedCallsign> parse_callsign(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  const auto numbered = std::find_if(words.begin(), words.end(), [](std::string_view w) { return is_digit(w[0]); });
  // The number must be the last word and have at least one word before it. A single word therefore
  // never parses.
  if (numbered == words.end() || numbered == words.begin() || numbered + 1 != words.end()) return std::nullopt;
  std::string telephony;
  for (auto w = words.begin(); w != numbered; ++w) {
    for (std::size_t i = 0; i < w->size();) {
      const unicode::CodePoint c = unicode::decode(*w, i);
      // Name words may hold ASCII letters, hyphens and alphabetic characters from 0xAA up. A digit
      // or other punctuation inside a word rejects the whole text.
      const bool fits = unicode::is_ascii_letter(c.value) || c.value == '-' ||
                        (c.value >= 0xAA && unicode::is_alphabetic(c.value));
      if (!fits) return std::nullopt;
      i += c.length;
    }
    if (!telephony.empty()) telephony.push_back(' ');
    telephony += *w;
  }
  // A name in neither table is accepted only if it looks pronounceable: the first word needs an
  // ASCII vowel and three characters. "Falcon 45" parses, "BRT 45" doesn't. Table names skip this
  // test, so one without vowels still passes.
  if (!has_telephony(AIRLINE_TELEPHONY, telephony) && !has_telephony(MILITARY_TELEPHONY, telephony)) {
    const std::string_view first = words.front();
    const bool vowel = first.find_first_of("aeiouAEIOU") != std::string_view::npos;
    if (!vowel || code_point_count(first) < 3) return std::nullopt;
  }
  const std::string_view number = *numbered;
  std::size_t i = 0;
  while (i < number.size() && is_digit(number[i])) ++i;
  const std::string_view suffix = number.substr(i);
  // At most five digits and two closing letters. There is at least one digit, since the word was
  // picked for starting with one.
  if (i > 5 || suffix.size() > 2 || !std::all_of(suffix.begin(), suffix.end(), is_letter)) return std::nullopt;
  return ParsedCallsign{std::move(telephony), std::string(number)};
}

// Reads the leading digits as digit words and spells the rest: "Reach" with "12A" gives "Reach one
// two" and then the spelled A. Empty parts add no space.
std::string telephony_with_number(std::string_view telephony, std::string_view number, Language language) {
  std::size_t i = 0;
  while (i < number.size() && is_digit(number[i])) ++i;
  std::string out(telephony);
  const std::string digits = number::digit_words(number.substr(0, i), language);
  if (!digits.empty()) out += " " + digits;
  const std::string_view suffix = number.substr(i);
  if (!suffix.empty()) {
    const std::string spelled = alphabet::spell(suffix, language);
    if (!spelled.empty()) out += " " + spelled;
  }
  return out;
}

// Covers the airline table only. Nullopt means the shape or the designator didn't match; nothing
// is spelled out as a fallback.
std::optional<std::string> spoken_airline_callsign(std::string_view text, Language language) {
  const auto parts = split_airline_callsign(text);
  if (!parts) return std::nullopt;
  const auto telephony = airline_telephony(parts->designator);
  if (!telephony) return std::nullopt;
  return telephony_with_number(*telephony, parts->rest, language);
}

// Tries the forms from strict to loose: designator and number, then name and number, then plain
// spelling. It has an answer for anything but blank text, which gives an empty string.
std::string spoken_callsign(std::string_view text, Language language) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return {};
  // Text with an inner space skips the designator form and goes straight to the name form.
  if (trimmed.find(' ') == std::string_view::npos) {
    if (const auto parts = split_compact_callsign(compact_form(trimmed))) {
      auto telephony = by_designator(AIRLINE_TELEPHONY, parts->designator);
      if (!telephony) telephony = by_designator(MILITARY_TELEPHONY, parts->designator);
      // A designator in neither table falls through; as a single word it can't parse as a name
      // either, so it ends up spelled.
      if (telephony) return telephony_with_number(*telephony, parts->rest, language);
    }
  }
  if (const auto parsed = parse_callsign(trimmed)) {
    std::string words;
    // Each word gets its own capital, however the name was typed: "SPEEDBIRD 12" starts with
    // "Speedbird".
    for (const std::string_view w : split_words(parsed->telephony)) {
      if (!words.empty()) words.push_back(' ');
      words += title_case(w);
    }
    return telephony_with_number(words, parsed->number, language);
  }
  return alphabet::spell(trimmed, language);
}

const std::string& KeptSpokenCallsign::words(std::string_view text, Language language) {
  // Remakes the words only when text or language differs from the last call. made_ counts the
  // makings, and 0 means nothing is held yet, so the first call works even if the arguments equal
  // the initial fields. The returned reference is to the held string, which a later call with
  // other arguments overwrites.
  if (made_ == 0 || language != language_ || text != text_) {
    words_ = spoken_callsign(text, language);
    text_.assign(text);
    language_ = language;
    ++made_;
  }
  return words_;
}

// Tries the designator first, on the compact form, where spaces vanish too: "BAW 123" is found as
// BAW. Only then is the text read as a name with a number.
CallsignKind classify_callsign(std::string_view text) {
  if (const auto parts = split_compact_callsign(compact_form(text))) {
    if (by_designator(MILITARY_TELEPHONY, parts->designator)) return CallsignKind::Military;
    if (by_designator(AIRLINE_TELEPHONY, parts->designator)) return CallsignKind::Airline;
  }
  const auto parsed = parse_callsign(text);
  if (!parsed) return CallsignKind::Other;
  const std::string lower = unicode::ascii_lower(parsed->telephony);
  // Catches service names that the military table doesn't list, matched at the start of the name:
  // "Navy 12" is military. A number is still needed, so "Navy" alone gives Other.
  for (const std::string_view prefix : {"air force", "air guard", "army", "coast guard", "marine", "navy"}) {
    if (lower.starts_with(prefix)) return CallsignKind::Military;
  }
  if (has_telephony(MILITARY_TELEPHONY, parsed->telephony)) return CallsignKind::Military;
  if (has_telephony(AIRLINE_TELEPHONY, parsed->telephony)) return CallsignKind::Airline;
  return CallsignKind::Other;
}

// True only for a listed type with a model: B738 is one, while C172 has a maker only and an
// unlisted type has no row.
bool is_airline_type(std::string_view designator) {
  const AircraftType* row = find_type(designator);
  return row != nullptr && !row->model.empty();
}

// "A20N" gives "Airbus three two zero" and "C172" just "Cessna". An unlisted designator is spelled
// in upper case.
std::string spoken_aircraft_type(std::string_view designator, Language language) {
  if (const AircraftType* row = find_type(designator)) {
    if (row->model.empty()) return std::string(row->maker);
    return std::string(row->maker) + " " + number::digit_words(row->model, language);
  }
  return alphabet::spell(unicode::ascii_upper(unicode::trim(designator)), language);
}

// Keeps the first character and the last two, counted after punctuation is dropped: "EC-ABC"
// becomes E, B, C, then spelled. With exactly three characters nothing is lost; with two or fewer
// there is no abbreviation.
std::optional<std::string> abbreviated_callsign(std::string_view registration, Language language) {
  std::string kept;
  for (const char c : registration) {
    if (is_letter(c) || is_digit(c)) kept.push_back(c);
  }
  if (kept.size() <= 2) return std::nullopt;
  const std::string three = kept.substr(0, 1) + kept.substr(kept.size() - 2);
  return alphabet::spell(three, language);
}

std::string_view kind_name(CallsignKind kind) noexcept {
  switch (kind) {
    case CallsignKind::Airline: return "Airline";
    case CallsignKind::Military: return "Military";
    case CallsignKind::Other: return "Other";
  }
  // Answers for a value outside the named kinds, which a cast could produce.
  return "Other";
}

}  // namespace avrel::phraseology::operators
