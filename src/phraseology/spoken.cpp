/*
 * Turns phraseology text into words a voice can say, in English or Spanish. speakable_text and
 * for_synthesis both cut the text into alternating words and gaps with tokens, copy the gaps as
 * they are and replace words that have a spoken form. speakable_text sends each word through
 * rewrite, which tries a fixed chain of rules and takes the first that answers, helped by a Window
 * that remembers up to three earlier words. for_synthesis expands abbreviations, units and flight
 * levels for Spanish and returns English text as it came.
 */
#include "avrel/phraseology/spoken.hpp"

#include <algorithm>
#include <array>

#include "avrel/phraseology/alphabet.hpp"
#include "avrel/phraseology/number.hpp"
#include "unicode.hpp"

namespace avrel::phraseology::spoken {
namespace {

// The written form is compared byte for byte, so "ils" in lower case does not match the ILS row.
struct Abbreviation {
  std::string_view written;
  std::string_view english;
  std::string_view spanish;
};

constexpr std::array<Abbreviation, 35> ABBREVIATIONS = {{
    {"ILS", "I L S", "i ele ese"},     {"QNH", "Q N H", "cu ene hache"},   {"QFE", "Q F E", "cu efe e"},
    {"QNE", "Q N E", "cu ene e"},      {"QDM", "Q D M", "cu de eme"},      {"QDR", "Q D R", "cu de erre"},
    {"RVR", "R V R", "erre ve erre"},  {"VFR", "V F R", "ve efe erre"},    {"IFR", "I F R", "i efe erre"},
    {"VMC", "V M C", "ve eme ce"},     {"IMC", "I M C", "i eme ce"},       {"ATC", "A T C", "a te ce"},
    {"ADF", "A D F", "a de efe"},      {"VOR", "V O R", "ve o erre"},      {"DME", "D M E", "de eme e"},
    {"GPS", "G P S", "ge pe ese"},     {"GLS", "G L S", "ge ele ese"},     {"LPV", "L P V", "ele pe ve"},
    {"NDB", "N D B", "ene de be"},     {"RNP", "R N P", "erre ene pe"},    {"CTR", "C T R", "ce te erre"},
    {"TMA", "T M A", "te eme a"},      {"FIR", "F I R", "efe i erre"},     {"ATZ", "A T Z", "a te zeta"},
    {"CTA", "C T A", "ce te a"},       {"MSL", "M S L", "eme ese ele"},    {"AGL", "A G L", "a ge ele"},
    {"UTC", "U T C", "u te ce"},       {"ELT", "E L T", "e ele te"},       {"TORA", "T O R A", "te o erre a"},
    {"LDA", "L D A", "ele de a"},      {"EFB", "E F B", "e efe be"},       {"PIC", "P I C", "pe i ce"},
    {"AIS", "A I S", "a i ese"},       {"AIP", "A I P", "a i pe"},
}};

struct SpanishWord {
  std::string_view written;
  std::string_view spanish;
};

// Searched for Spanish alone. In English, KEPT_WORDS holds the same entries whole, except a bare
// FL, which is too short for upper_case_ident.
constexpr std::array<SpanishWord, 13> SPANISH_ONLY_WORDS = {{
    {"ATIS", "atis"},     {"METAR", "metar"},   {"TAF", "taf"},         {"NOTAM", "notam"}, {"SIGMET", "sigmet"},
    {"AIRMET", "airmet"}, {"TACAN", "tacán"},   {"RNAV", "erre nav"},   {"LNAV", "ele nav"}, {"VNAV", "ve nav"},
    {"PAPI", "papi"},     {"UNICOM", "unicom"}, {"FL", "nivel de vuelo"},
}};

struct Unit {
  std::string_view written;
  std::string_view english;
  std::string_view spanish;
};

// Matching is exact, so each accepted spelling needs its own row: "kts" and "KTS" are found, "Kts"
// is not.
constexpr std::array<Unit, 8> UNIT_WORDS = {{
    {"hPa", "hectopascals", "hectopascales"}, {"kt", "knots", "nudos"}, {"kts", "knots", "nudos"},
    {"KT", "knots", "nudos"},                 {"KTS", "knots", "nudos"}, {"ft", "feet", "pies"},
    {"FT", "feet", "pies"},                   {"NM", "nautical miles", "millas náuticas"},
}};

// Upper-case words that are said as words. Without an entry here, one of three to seven letters
// would reach upper_case_ident and be spelled out letter by letter.
constexpr std::array<std::string_view, 22> KEPT_WORDS = {
    "ATIS", "METAR", "TAF",    "NOTAM",  "SID",     "STAR",   "PAPI", "VASI", "TCAS", "RVSM",   "RNAV",
    "LNAV", "VNAV",  "TACAN",  "SIGMET", "AIRMET",  "SNOWTAM", "MAYDAY", "PAN", "SQUAWK", "ZULU", "UNICOM"};

// Designators must be in upper case, because aircraft_type upper-cases the word before comparing.
struct SpeakableType {
  std::string_view designator;
  std::string_view maker;
};

constexpr std::array<SpeakableType, 29> SPEAKABLE_TYPES = {{
    {"B737", "Boeing"}, {"B738", "Boeing"}, {"B739", "Boeing"}, {"B744", "Boeing"},  {"B747", "Boeing"},
    {"B752", "Boeing"}, {"B763", "Boeing"}, {"B772", "Boeing"}, {"B788", "Boeing"},  {"A319", "Airbus"},
    {"A320", "Airbus"}, {"A321", "Airbus"}, {"A330", "Airbus"}, {"A332", "Airbus"},  {"A388", "Airbus"},
    {"E190", "Embraer"}, {"E195", "Embraer"}, {"E145", "Embraer"}, {"AT72", "ATR"},  {"C172", "Cessna"},
    {"C152", "Cessna"}, {"C182", "Cessna"}, {"C208", "Cessna"}, {"P28A", "Piper"},   {"PA38", "Piper"},
    {"PA34", "Piper"},  {"SR22", "Cirrus"}, {"DA40", "Diamond"}, {"DA42", "Diamond"},
}};

// Cue words are stored in lower case, since the Window holds lower-cased words. Both accented and
// plain spellings need an entry of their own.
constexpr std::array<std::string_view, 11> kDigitContext = {"qnh",       "qfe",     "pista",     "rumbo",
                                                            "runway",    "squawk",  "heading",   "altimeter",
                                                            "altímetro", "transponder", "transpondedor"};
constexpr std::array<std::string_view, 3> kTaxiwayContext = {"calle", "rodaje", "taxiway"};
constexpr std::array<std::string_view, 2> kFrequencyContext = {"frequency", "frecuencia"};

// What the nearest cue word says about the next word. Frequency changes nothing in rewrite, but it
// hides an older cue: after "squawk frequency" a plain number keeps its figures.
enum class Context { Plain, Digit, Taxiway, Frequency };

bool spanish(Language language) { return language == Language::Spanish; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// An empty string gives false, so callers may pass the rest of a word without checking that
// anything is left.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The bounds skip the property lookups for lower code points: U+00AA is the first alphabetic
// character beyond ASCII and U+00B2 the first numeric one. A malformed byte reads as U+FFFD, which
// is neither, so it ends a word.
bool is_word_char(char32_t c) {
  return unicode::is_ascii_letter(c) || unicode::is_ascii_digit(c) || (c >= 0xAA && unicode::is_alphabetic(c)) ||
         (c >= 0xB2 && unicode::is_numeric(c));
}

const Unit* find_unit(std::string_view written) {
  for (const Unit& u : UNIT_WORDS) {
    if (u.written == written) return &u;
  }
  return nullptr;
}

std::string_view unit_word(const Unit& u, Language language) { return spanish(language) ? u.spanish : u.english; }

// "118.100" and the like: three digits 108 to 137, a dot, two or three digits.
std::optional<std::string> airband_frequency(std::string_view word, Language language) {
  // The length test comes first, so word[3] is within the word.
  if (word.size() < 6 || word.size() > 7 || word[3] != '.') return std::nullopt;
  const std::string_view mhz = word.substr(0, 3);
  std::string_view decimals = word.substr(4);
  if (!all_digits(mhz) || !all_digits(decimals)) return std::nullopt;
  const int value = (mhz[0] - '0') * 100 + (mhz[1] - '0') * 10 + (mhz[2] - '0');
  if (value < 108 || value > 137) return std::nullopt;
  while (decimals.size() > 1 && decimals.back() == '0') decimals.remove_suffix(1);
  // Trailing zeros are gone by now, but one digit is kept: "118.100" gives the decimals "1" and
  // "118.000" gives "0". "decimal" is used in both languages.
  return number::digit_words(mhz, language) + " decimal " + number::digit_words(decimals, language);
}

// The whole part stays in figures and the fraction is read digit by digit, so "29.92" becomes "29
// point" and the words for 9 and 2. A second dot lands in the fraction and fails the digit test,
// so "1.2.3" is refused.
std::optional<std::string> decimal_number(std::string_view word, Language language) {
  const std::size_t dot = word.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view whole = word.substr(0, dot);
  const std::string_view fraction = word.substr(dot + 1);
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  return std::string(whole) + (spanish(language) ? " coma " : " point ") + number::digit_words(fraction, language);
}

// One or two digits and a side letter: "27L" splits into "27" and "left". "270" is refused because
// its last character is no side letter. The letter must be upper case.
std::optional<std::string> runway_in_digit_context(std::string_view word, Language language) {
  if (word.size() < 2 || word.size() > 3) return std::nullopt;
  const std::string_view digits = word.substr(0, word.size() - 1);
  if (!all_digits(digits)) return std::nullopt;
  std::string_view side;
  switch (word.back()) {
    case 'C': side = spanish(language) ? "central" : "centre"; break;
    case 'L': side = spanish(language) ? "izquierda" : "left"; break;
    case 'R': side = spanish(language) ? "derecha" : "right"; break;
    default: return std::nullopt;
  }
  return number::digit_words(digits, language) + " " + std::string(side);
}

// Accepts either case, so "b738" finds the B738 row. The result is the maker's name followed by
// the designator through digit_words.
std::optional<std::string> aircraft_type(std::string_view word, Language language) {
  const std::string upper = unicode::ascii_upper(word);
  for (const SpeakableType& t : SPEAKABLE_TYPES) {
    if (t.designator == upper) return std::string(t.maker) + " " + number::digit_words(t.designator, language);
  }
  return std::nullopt;
}

// Spells registrations and similar codes. Hyphens are dropped before the length is checked, so
// "LV-ABC" counts as five characters and is spelled as "LVABC". A lower-case letter or a byte of a
// non-ASCII character refuses the whole word.
std::optional<std::string> upper_case_ident(std::string_view word, Language language) {
  std::string bare;
  for (const char c : word) {
    if (c != '-') bare.push_back(c);
  }
  if (bare.size() < 3 || bare.size() > 7) return std::nullopt;
  bool letter = false;
  for (const char c : bare) {
    const auto u = static_cast<unsigned char>(c);
    if (unicode::is_ascii_upper(u)) {
      letter = true;
    } else if (!unicode::is_ascii_digit(u)) {
      return std::nullopt;
    }
  }
  // A word of digits alone is refused here, which leaves "7000" to the context rules in rewrite.
  if (!letter) return std::nullopt;
  return alphabet::spell(bare, language);
}

// Counts characters rather than bytes, so "Ñ" counts as one although it takes two bytes.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += unicode::decode(s, i).length;
  return n;
}

// The three most recent words, lower-cased, oldest first.
class Window {
 public:
  void push(std::string word) {
    if (count_ == words_.size()) {
      // When full, the rotation moves the oldest word to the back, where the new one overwrites
      // it.
      std::rotate(words_.begin(), words_.begin() + 1, words_.end());
      words_.back() = std::move(word);
    } else {
      words_[count_++] = std::move(word);
    }
  }
  // Walks from the newest word back, so the nearest cue wins. In "runway in use 27" the cue is
  // three words back and still counts; with one more word between, it would have been pushed out.
  Context context() const {
    for (std::size_t i = count_; i-- > 0;) {
      if (listed(kDigitContext, words_[i])) return Context::Digit;
      if (listed(kTaxiwayContext, words_[i])) return Context::Taxiway;
      if (listed(kFrequencyContext, words_[i])) return Context::Frequency;
    }
    return Context::Plain;
  }

 private:
  std::array<std::string, 3> words_;
  std::size_t count_ = 0;
};

// The first rule that answers wins, so the order matters. airband_frequency precedes
// decimal_number, which would also accept "118.100". Flight levels, kept words, runways and
// aircraft types all precede upper_case_ident, which would spell "FL350", "METAR", "27L" or "B738"
// as plain codes.
std::string rewrite(std::string_view word, Context context, Language language) {
  if (auto f = airband_frequency(word, language)) return *f;
  if (auto d = decimal_number(word, language)) return *d;
  if (auto fl = flight_level_word(word, language)) return *fl;
  if (auto a = expand_abbreviation(word, language)) return *a;
  if (listed(KEPT_WORDS, word)) return std::string(word);
  if (context == Context::Digit) {
    if (auto r = runway_in_digit_context(word, language)) return *r;
  }
  if (auto t = aircraft_type(word, language)) return *t;
  if (auto i = upper_case_ident(word, language)) return *i;
  switch (context) {
    case Context::Plain:
    case Context::Frequency: break;
    case Context::Digit:
      if (all_digits(word)) return number::digit_words(word, language);
      break;
    case Context::Taxiway:
      // Longer codes were already taken by upper_case_ident, so this handles short names such as
      // "A" or "B1". Comparing with the upper-cased word leaves "de" or "a" alone.
      if (code_points(word) <= 2 && unicode::to_upper(word) == word) return alphabet::spell_letters(word);
      break;
  }
  return std::string(word);
}

}  // namespace

// Splits the text into runs that alternate between word and gap and cover it end to end, so
// joining them gives the input back. An inner dot or hyphen keeps "118.1" and "LV-ABC" whole,
// while the full stop in "QNH." belongs to the gap.
std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> out;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::CodePoint c = unicode::decode(text, i);
    bool word_char = is_word_char(c.value);
    // A single '-' or '.' inside a word, when a word character follows it.
    if (!word_char && in_word && (c.value == '-' || c.value == '.') && i + 1 < text.size()) {
      word_char = is_word_char(unicode::decode(text, i + 1).value);
    }
    // The first character sets the kind of the first run without closing one, so no empty token is
    // made.
    if (i == 0) {
      in_word = word_char;
    } else if (word_char != in_word) {
      out.push_back({text.substr(start, i - start), in_word});
      start = i;
      in_word = word_char;
    }
    i += c.length;
  }
  if (!text.empty()) out.push_back({text.substr(start), in_word});
  return out;
}

// Tries the abbreviations, then the Spanish words, then a bare unit, and last a number written
// against its unit: "250kt" has three leading digits, so it becomes "250 knots". No match gives no
// value, and the caller goes on to its next rule.
std::optional<std::string> expand_abbreviation(std::string_view word, Language language) {
  for (const Abbreviation& a : ABBREVIATIONS) {
    if (a.written == word) return std::string(spanish(language) ? a.spanish : a.english);
  }
  if (spanish(language)) {
    for (const SpanishWord& w : SPANISH_ONLY_WORDS) {
      if (w.written == word) return std::string(w.spanish);
    }
  }
  if (const Unit* u = find_unit(word)) return std::string(unit_word(*u, language));
  const std::size_t digits =
      static_cast<std::size_t>(std::find_if_not(word.begin(), word.end(), is_digit) - word.begin());
  // At least one digit and one other character are needed; a plain number has no unit part.
  if (digits > 0 && digits < word.size()) {
    if (const Unit* u = find_unit(word.substr(digits))) {
      return std::string(word.substr(0, digits)) + " " + std::string(unit_word(*u, language));
    }
  }
  return std::nullopt;
}

// Takes "FL" in either case and one to three digits. The length limit keeps the level at 999 or
// below, which fits in 16 bits. "FL090" is read as 90.
std::optional<std::string> flight_level_word(std::string_view word, Language language) {
  if (word.size() < 3 || word.size() > 5) return std::nullopt;
  if (unicode::ascii_upper(word.substr(0, 2)) != "FL" || !all_digits(word.substr(2))) return std::nullopt;
  std::uint16_t level = 0;
  for (const char c : word.substr(2)) level = static_cast<std::uint16_t>(level * 10 + (c - '0'));
  return number::flight_level(level, language);
}

std::string speakable_text(std::string_view text, Language language) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  Window window;
  for (const Token& token : tokens(text)) {
    // Gaps are not pushed to the window, so punctuation does not part a cue from its number: "QNH:
    // 1013" still reads as digits.
    if (!token.is_word) {
      out += token.text;
      continue;
    }
    out += rewrite(token.text, window.context(), language);
    // The word as written is pushed, not its spoken form, because the cue lists hold "qnh" and not
    // "q n h". Pushing after the rewrite keeps a word from being its own cue. The full Unicode
    // mapping is needed to match "ALTÍMETRO".
    window.push(unicode::to_lower(token.text));
  }
  return out;
}

// A lighter pass than speakable_text: it uses no context, so plain numbers and runway names stay
// as written.
std::string for_synthesis(std::string_view text, Language language) {
  if (!spanish(language)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const Token& token : tokens(text)) {
    if (token.is_word) {
      if (auto a = expand_abbreviation(token.text, language)) {
        out += *a;
        continue;
      }
      // Flight levels count here in upper case alone, although flight_level_word itself takes
      // "fl350" too.
      if (token.text.starts_with("FL")) {
        if (auto fl = flight_level_word(token.text, language)) {
          out += *fl;
          continue;
        }
      }
    }
    out += token.text;
  }
  return out;
}

}  // namespace avrel::phraseology::spoken
