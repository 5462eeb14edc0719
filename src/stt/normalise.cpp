#include <avrel/stt/normalise.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "unicode_text.hpp"

namespace avrel::stt {

std::string_view correction_kind_name(CorrectionKind kind) noexcept {
  switch (kind) {
    case CorrectionKind::Number: return "Number";
    case CorrectionKind::Letter: return "Letter";
    case CorrectionKind::RunwaySide: return "RunwaySide";
    case CorrectionKind::Runway: return "Runway";
    case CorrectionKind::Frequency: return "Frequency";
    case CorrectionKind::Taxiway: return "Taxiway";
    case CorrectionKind::Phrase: return "Phrase";
  }
  return "Number";
}

namespace normalise {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

constexpr std::array<Row, 8> kSpelledAcronyms{{
    {"q n h", "qnh"},
    {"a t i s", "atis"},
    {"i l s", "ils"},
    {"v o r", "vor"},
    {"d m e", "dme"},
    {"r n a v", "rnav"},
    {"v f r", "vfr"},
    {"i f r", "ifr"},
}};

constexpr std::array<Row, 7> kPhraseFixes{{
    {"speed bird", "speedbird"},
    {"sierra tapa", "sierra papa"},
    {"cierra tapa", "sierra papa"},
    {"air bus", "airbus"},
    {"aero lineas", "aerolineas"},
    {"aero parque", "aeroparque"},
    {"hold in short", "hold short"},
}};

// Stored order; applied longest first (stable) by the Spanish number step.
constexpr std::array<Row, 30> kSpanishTens{{
    {"veintiocho", "28"},  {"veintisiete", "27"}, {"veintiseis", "26"},   {"veinticinco", "25"},
    {"veinticuatro", "24"}, {"veintitres", "23"}, {"veintidos", "22"},    {"veintiuno", "21"},
    {"veinte", "20"},      {"diecinueve", "19"},  {"dieciocho", "18"},    {"diecisiete", "17"},
    {"dieciseis", "16"},   {"quince", "15"},      {"catorce", "14"},      {"trece", "13"},
    {"doce", "12"},        {"once", "11"},        {"diez", "10"},         {"treinta", "30"},
    {"treinta y uno", "31"}, {"treinta y dos", "32"}, {"treinta y tres", "33"}, {"treinta y cuatro", "34"},
    {"treinta y cinco", "35"}, {"treinta y seis", "36"}, {"cuarenta", "40"}, {"cincuenta", "50"},
    {"sesenta", "60"},     {"setenta", "70"},
}};

// ICAO's own spellings of the digits ("wun", "tree", "fower", "fife", "ait",
// "niner") stand beside the plain words; its "too" is an English word as
// well and counts only inside a figure (`too_is_digit`).
constexpr std::array<Row, 35> kSpokenDigitWords{{
    {"zero", "0"},    {"oh", "0"},     {"one", "1"},     {"two", "2"},       {"three", "3"},  {"tree", "3"},
    {"four", "4"},    {"five", "5"},   {"fife", "5"},    {"six", "6"},       {"seven", "7"},  {"eight", "8"},
    {"nine", "9"},    {"niner", "9"},  {"cero", "0"},    {"uno", "1"},       {"una", "1"},    {"dos", "2"},
    {"tres", "3"},    {"cuatro", "4"}, {"cinco", "5"},   {"seis", "6"},      {"siete", "7"},  {"ocho", "8"},
    {"nueve", "9"},   {"nuebe", "9"},  {"primero", "1"}, {"segundo", "2"},   {"tercero", "3"}, {"cuarto", "4"},
    {"quinto", "5"},  {"sexto", "6"},  {"wun", "1"},     {"fower", "4"},     {"ait", "8"},
}};
constexpr std::size_t kSpanishDigitFirst = 14;  // "cero"
constexpr std::size_t kSpanishDigitCount = 12;  // "cero" .. "nuebe"

using LetterRow = std::pair<std::string_view, char>;
constexpr std::array<LetterRow, 26> kPhoneticAlphabet{{
    {"alfa", 'A'},    {"bravo", 'B'},  {"charlie", 'C'}, {"delta", 'D'},  {"echo", 'E'},    {"foxtrot", 'F'},
    {"golf", 'G'},    {"hotel", 'H'},  {"india", 'I'},   {"juliett", 'J'}, {"kilo", 'K'},   {"lima", 'L'},
    {"mike", 'M'},    {"november", 'N'}, {"oscar", 'O'}, {"papa", 'P'},   {"quebec", 'Q'},  {"romeo", 'R'},
    {"sierra", 'S'},  {"tango", 'T'},  {"uniform", 'U'}, {"victor", 'V'}, {"whiskey", 'W'}, {"xray", 'X'},
    {"yankee", 'Y'},  {"zulu", 'Z'},
}};
constexpr std::array<LetterRow, 13> kPhoneticVariants{{
    {"alpha", 'A'},  {"juliet", 'J'}, {"juliette", 'J'}, {"x-ray", 'X'}, {"x ray", 'X'},   {"whisky", 'W'},
    {"quebeck", 'Q'}, {"oskar", 'O'}, {"eco", 'E'},      {"charly", 'C'}, {"julieta", 'J'}, {"yanqui", 'Y'},
    {"noviembre", 'N'},
}};

constexpr std::array<LetterRow, 8> kRunwaySides{{
    {"left", 'L'}, {"right", 'R'}, {"center", 'C'}, {"centre", 'C'},
    {"izquierda", 'L'}, {"derecha", 'R'}, {"centro", 'C'}, {"central", 'C'},
}};

constexpr std::array<std::string_view, 5> kDecimalWords{"dot", "coma", "point", "punto", "decimal"};
constexpr std::array<std::string_view, 3> kRunwayWords{"runway", "rwy", "pista"};
constexpr std::array<std::string_view, 4> kTaxiwayWords{"taxiway", "via", "por", "calle"};
constexpr std::array<std::string_view, 26> kFunctionWords{
    "el", "la", "lo", "los", "las", "un", "una", "uno", "su", "sus", "mi", "tu", "de",
    "del", "al", "en", "con", "the", "an", "my", "our", "your", "of", "to", "on", "in"};
constexpr std::array<std::string_view, 8> kDesignatorSuffixes{"", "C", "L", "R", "LEFT", "RIGHT", "CENTER", "CENTRE"};

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every non-overlapping occurrence replaced, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool has_whole_word(std::string_view text, std::string_view phrase) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(phrase, pos);
    if (hit == std::string_view::npos) return false;
    if (is_whole_word(text, hit, phrase.size())) return true;
    pos = hit + 1;
  }
}

// An unsigned 32-bit decimal number as a strict parser reads it: digits only,
// one leading "+" allowed.
std::optional<std::uint32_t> parse_u32(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (!all_ascii_digits(word)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A floating-point number: optional sign, digits with an optional point, an
// optional exponent; the whole word must be consumed.
std::optional<double> parse_float(std::string_view word) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && word.front() == '-') return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

// Step 1 to 5 output cut into words (step 4c and step 6 both cut at white space).
std::vector<std::string> split_words(std::string_view text) { return detail::split_unicode_whitespace(text); }

void spanish_numbers(std::string& text, std::vector<Correction>& corrections) {
  std::array<Row, kSpanishTens.size()> ordered = kSpanishTens;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Row& a, const Row& b) { return a.first.size() > b.first.size(); });
  for (const auto& [spoken, digits] : ordered) {
    if (has_whole_word(text, spoken)) {
      text = replace_whole_word(text, spoken, digits);
      corrections.push_back({std::string(spoken), std::string(digits), CorrectionKind::Number});
    }
  }
  for (std::size_t i = kSpanishDigitFirst; i < kSpanishDigitFirst + kSpanishDigitCount; ++i) {
    text = replace_whole_word(text, kSpokenDigitWords[i].first, kSpokenDigitWords[i].second);
  }
  const std::vector<std::string> words = split_words(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "cien" && words[i] != "ciento") {
      out.push_back(words[i]);
      continue;
    }
    std::uint32_t value = 100;
    std::string consumed = words[i];
    if (i + 1 < words.size()) {
      if (const auto n = parse_u32(words[i + 1]); n && *n < 100) {
        value += *n;
        consumed += ' ';
        consumed += words[i + 1];
        ++i;
      }
    }
    std::string written = std::to_string(value);
    corrections.push_back({std::move(consumed), written, CorrectionKind::Number});
    out.push_back(std::move(written));
  }
  text = join(out);
}

std::optional<std::string_view> digit_of_word(std::string_view token) {
  for (const auto& [word, digit] : kSpokenDigitWords) {
    if (word == token) return digit;
  }
  return std::nullopt;
}

// A figure said in pairs ("QNH ten thirteen", "squawk twenty seven
// thirteen", "one eighteen decimal three", "squawk twelve hundred") is its
// digits only where the words around it say a figure is meant: after a QNH,
// altimeter or code word, or before a decimal word. Elsewhere ("one hundred
// twenty three") the words stay as said.
constexpr std::array<Row, 10> kTeenWords{{
    {"ten", "10"},      {"eleven", "11"},  {"twelve", "12"},   {"thirteen", "13"}, {"fourteen", "14"},
    {"fifteen", "15"},  {"sixteen", "16"}, {"seventeen", "17"}, {"eighteen", "18"}, {"nineteen", "19"},
}};
constexpr std::array<Row, 8> kTensWords{{
    {"twenty", "2"}, {"thirty", "3"}, {"forty", "4"}, {"fifty", "5"},
    {"sixty", "6"},  {"seventy", "7"}, {"eighty", "8"}, {"ninety", "9"},
}};
constexpr std::array<std::string_view, 13> kFigureWords{
    "qnh",  "altimeter", "altimetro", "altímetro", "squawk", "transponder", "transpondedor",
    "code", "codigo",    "código",    "frequency", "frecuencia", "setting"};

std::optional<std::string_view> row_value(std::span<const Row> rows, std::string_view word) {
  for (const auto& [spoken, value] : rows) {
    if (spoken == word) return value;
  }
  return std::nullopt;
}

// "too" is a digit beside another digit or a figure word: "squawk too seven
// wun tree", never "too high".
bool too_is_digit(const std::vector<std::string>& tokens, std::size_t i) {
  const auto figure_side = [&](std::size_t k) {
    const std::string& t = tokens[k];
    return digit_of_word(t) || all_ascii_digits(t) || in_table(kFigureWords, t) || t == "thousand" ||
           t == "hundred" || row_value(kTeenWords, t) || row_value(kTensWords, t);
  };
  return (i > 0 && figure_side(i - 1)) || (i + 1 < tokens.size() && figure_side(i + 1));
}

bool pair_part(std::string_view t) {
  return digit_of_word(t) || all_ascii_digits(t) || row_value(kTeenWords, t) || row_value(kTensWords, t) ||
         t == "thousand" || t == "hundred";
}

std::vector<std::string> paired_figures(std::vector<std::string> said, std::vector<Correction>& corrections) {
  // "twenty-seven", as recognition writes a pair, is its two words.
  std::vector<std::string> tokens;
  for (std::string& t : said) {
    const std::size_t dash = t.find('-');
    if (dash != std::string::npos && row_value(kTensWords, std::string_view(t).substr(0, dash)) &&
        digit_of_word(std::string_view(t).substr(dash + 1))) {
      tokens.push_back(t.substr(0, dash));
      tokens.push_back(t.substr(dash + 1));
    } else {
      tokens.push_back(std::move(t));
    }
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "too" && too_is_digit(tokens, i)) {
      corrections.push_back({tokens[i], "2", CorrectionKind::Number});
      tokens[i] = "2";
    }
  }
  std::vector<std::string> out;
  for (std::size_t a = 0; a < tokens.size();) {
    std::size_t b = a;
    while (b < tokens.size() && pair_part(tokens[b])) ++b;
    if (b == a) {
      out.push_back(tokens[a++]);
      continue;
    }
    const bool figure = (a > 0 && in_table(kFigureWords, tokens[a - 1])) ||
                        (b < tokens.size() && in_table(kDecimalWords, tokens[b]));
    for (std::size_t i = a; i < b; ++i) {
      const std::string& t = tokens[i];
      const auto teen = row_value(kTeenWords, t);
      const auto tens = row_value(kTensWords, t);
      if (!figure || (!teen && !tens)) {
        out.push_back(t);
        continue;
      }
      std::string from = t;
      std::string digits = teen ? std::string(*teen) : std::string(*tens) + "0";
      if (tens && i + 1 < b) {
        if (const auto unit = digit_of_word(tokens[i + 1]); unit && *unit != "0") {
          from += " " + tokens[i + 1];
          digits = std::string(*tens) + std::string(*unit);
          ++i;
        }
      }
      // "twelve hundred", "seventy seven hundred": a code's hundreds.
      if (i + 1 < b && tokens[i + 1] == "hundred") {
        from += " hundred";
        digits += "00";
        ++i;
      }
      corrections.push_back({std::move(from), digits, CorrectionKind::Number});
      out.push_back(std::move(digits));
    }
    a = b;
  }
  return out;
}

std::vector<std::string> words_letters_digits(std::string_view text, std::vector<Correction>& corrections) {
  std::vector<std::string> words;
  std::string run;
  const auto end_run = [&] {
    if (!run.empty()) {
      words.push_back(std::move(run));
      run.clear();
    }
  };
  for (const std::string& token : paired_figures(split_words(text), corrections)) {
    if (token == "|") {
      end_run();
    } else if (const auto letter = letter_of_word(token)) {
      end_run();
      corrections.push_back({token, std::string(1, *letter), CorrectionKind::Letter});
      words.emplace_back(1, *letter);
    } else if (const auto digit = digit_of_word(token)) {
      corrections.push_back({token, std::string(*digit), CorrectionKind::Number});
      run.append(*digit);
    } else if (all_ascii_digits(token)) {
      run.append(token);
    } else {
      end_run();
      words.push_back(token);
    }
  }
  end_run();
  return words;
}

std::vector<std::string> runway_sides(const std::vector<std::string>& words, std::vector<Correction>& corrections) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (all_ascii_digits(w) && w.size() <= 2 && i + 1 < words.size()) {
      const auto side = std::find_if(kRunwaySides.begin(), kRunwaySides.end(),
                                     [&](const LetterRow& r) { return r.first == words[i + 1]; });
      if (side != kRunwaySides.end()) {
        std::string joined = w + side->second;
        corrections.push_back({w + " " + words[i + 1], joined, CorrectionKind::RunwaySide});
        out.push_back(std::move(joined));
        ++i;
        continue;
      }
    }
    out.push_back(w);
  }
  return out;
}

std::vector<std::string> decimals(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 2 < words.size() && all_ascii_digits(words[i]) && in_table(kDecimalWords, words[i + 1]) &&
        all_ascii_digits(words[i + 2])) {
      out.push_back(words[i] + "." + words[i + 2]);
      i += 2;
      continue;
    }
    out.push_back(words[i]);
  }
  return out;
}

// The Spanish hundreds a level says after its thousands ("mil quinientos").
constexpr std::array<Row, 8> kSpanishHundreds{{
    {"doscientos", "2"}, {"trescientos", "3"}, {"cuatrocientos", "4"}, {"quinientos", "5"},
    {"seiscientos", "6"}, {"setecientos", "7"}, {"ochocientos", "8"},  {"novecientos", "9"},
}};

// "miles" is the Spanish plural of "mil"; in English it is a distance, so it
// only counts as a thousand word in Spanish.
bool is_thousand_word(std::string_view word, Language language) {
  return word == "mil" || word == "thousand" || (language == Language::Spanish && word == "miles");
}

// A thousands figure and the hundreds said after it ("3000" and 5): 3500,
// saturated as the thousands are.
void add_hundreds(std::string& figure, char digit) {
  std::uint64_t value = 0;
  (void)std::from_chars(figure.data(), figure.data() + figure.size(), value);
  const auto hundreds = static_cast<std::uint64_t>(digit - '0') * 100;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  figure = std::to_string(value > kMax - hundreds ? kMax : value + hundreds);
}

std::vector<std::string> thousands(const std::vector<std::string>& words, Language language) {
  std::vector<std::string> out;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t thousand_at = kNone;  // the last word a thousand word made
  for (const std::string& w : words) {
    // "three thousand five hundred" is one level: 3500, not "3000 5 hundred".
    if (w == "hundred" && thousand_at != kNone && thousand_at + 2 == out.size() && out.back().size() == 1 &&
        out.back()[0] >= '1' && out.back()[0] <= '9') {
      add_hundreds(out[thousand_at], out.back()[0]);
      out.pop_back();
      thousand_at = kNone;
      continue;
    }
    // "nueve mil quinientos pies" is one level, as "nine thousand five hundred".
    if (language == Language::Spanish && thousand_at != kNone && thousand_at + 1 == out.size()) {
      if (const auto hundreds = row_value(kSpanishHundreds, w)) {
        add_hundreds(out.back(), (*hundreds)[0]);
        thousand_at = kNone;
        continue;
      }
    }
    // "QNH mil trece", "QNH one thousand thirteen": a pressure of a thousand
    // and some hectopascals, said as a number.
    if (thousand_at != kNone && thousand_at + 1 == out.size() && thousand_at > 0 && w.size() <= 2 &&
        all_ascii_digits(w) && (out[thousand_at - 1] == "qnh" || out[thousand_at - 1] == "altimetro" ||
                                out[thousand_at - 1] == "altímetro") && out.back() == "1000") {
      out.back() = std::to_string(1000 + std::stoul(w));
      thousand_at = kNone;
      continue;
    }
    if (!is_thousand_word(w, language)) {
      out.push_back(w);
      continue;
    }
    if (!out.empty() && all_ascii_digits(out.back())) {
      std::uint64_t value = 0;
      const std::string& last = out.back();
      const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), value);
      if (ec != std::errc{} || end != last.data() + last.size()) value = 1;
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      const std::uint64_t product = value > kMax / 1000 ? kMax : value * 1000;
      out.back() = std::to_string(product);
    } else {
      out.emplace_back("1000");
    }
    thousand_at = out.size() - 1;
  }
  return out;
}

std::vector<std::string> letter_and_digit(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() == 1 && w[0] >= 'A' && w[0] <= 'Z' && i + 1 < words.size() && words[i + 1].size() == 1 &&
        is_ascii_digit(words[i + 1][0])) {
      out.push_back(w + words[i + 1]);
      ++i;
      continue;
    }
    out.push_back(w);
  }
  return out;
}

bool looks_like_designator(std::string_view word) {
  std::size_t digits = 0;
  while (digits < word.size() && is_ascii_digit(word[digits])) ++digits;
  if (digits == 0 || digits > 2) return false;
  const std::string rest = ascii_upper(word.substr(digits));
  return in_table(kDesignatorSuffixes, rest);
}

std::string khz_as_mhz(std::uint32_t khz) {
  std::string frac = std::to_string(khz % 1000);
  return std::to_string(khz / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

std::vector<std::string> vocabulary_forms(const std::vector<std::string>& words, const Vocabulary& vocabulary,
                                          std::vector<Correction>& corrections,
                                          std::vector<std::string>& unresolved) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (previous_word_is(words, i, kRunwayWords)) {
      if (const auto designator = find_runway(vocabulary, w)) {
        if (*designator != w) corrections.push_back({w, *designator, CorrectionKind::Runway});
        out.push_back(*designator);
      } else {
        if (looks_like_designator(w)) unresolved.push_back(w);
        out.push_back(w);
      }
      continue;
    }
    if (previous_word_is(words, i, kTaxiwayWords) && !vocabulary.taxiways.empty()) {
      std::string upper = ascii_upper(w);
      if (vocabulary.taxiways.contains(upper)) {
        if (upper != w) corrections.push_back({w, upper, CorrectionKind::Taxiway});
        out.push_back(std::move(upper));
      } else {
        if (!in_table(kFunctionWords, ascii_lower(w)) && !w.empty() && is_ascii_letter(w[0]) && w.size() <= 3 &&
            std::all_of(w.begin(), w.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); })) {
          unresolved.push_back(w);
        }
        out.push_back(w);
      }
      continue;
    }
    if (const auto x = parse_float(w); x && *x >= 100.0 && *x < 400.0) {
      if (const auto khz = unique_known_frequency(vocabulary, *x)) {
        std::string written = khz_as_mhz(*khz);
        if (written != w) corrections.push_back({w, written, CorrectionKind::Frequency});
        out.push_back(std::move(written));
        continue;
      }
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_whole_word(std::string_view text, std::size_t start, std::size_t length) {
  if (start > text.size() || length > text.size() - start) return false;
  if (start > 0 && detail::is_alphanumeric(detail::code_point_before(text, start))) return false;
  const std::size_t end = start + length;
  if (end < text.size() && detail::is_alphanumeric(detail::code_point_at(text, end))) return false;
  return true;
}

std::string replace_whole_word(std::string_view text, std::string_view phrase, std::string_view replacement) {
  if (phrase.empty()) return std::string(text);
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::size_t hit = rest.find(phrase);
    if (hit == std::string_view::npos) break;
    if (is_whole_word(rest, hit, phrase.size())) {
      out.append(rest.substr(0, hit));
      out.push_back(' ');
      out.append(replacement);
      out.push_back(' ');
    } else {
      out.append(rest.substr(0, hit + phrase.size()));
    }
    rest.remove_prefix(hit + phrase.size());
  }
  out.append(rest);
  return out;
}

bool previous_word_is(std::span<const std::string> words, std::size_t index, std::span<const std::string_view> table) {
  if (index == 0 || index > words.size()) return false;
  const std::string before = ascii_lower(words[index - 1]);
  return std::find(table.begin(), table.end(), before) != table.end();
}

std::optional<char> letter_of_word(std::string_view word) {
  const std::string key = ascii_lower(detail::trim_unicode_whitespace(word));
  for (const auto& [w, letter] : kPhoneticAlphabet) {
    if (w == key) return letter;
  }
  for (const auto& [w, letter] : kPhoneticVariants) {
    if (w == key) return letter;
  }
  return std::nullopt;
}

std::string pad_single_digit(std::string_view designator) {
  if (!designator.empty() && is_ascii_digit(designator[0]) && (designator.size() == 1 || !is_ascii_digit(designator[1]))) {
    std::string padded = "0";
    padded += designator;
    return padded;
  }
  return std::string(designator);
}

std::string strip_leading_zero(std::string_view designator) {
  if (designator.size() >= 2 && designator[0] == '0' && is_ascii_digit(designator[1])) {
    return std::string(designator.substr(1));
  }
  return std::string(designator);
}

std::optional<std::string> find_runway(const Vocabulary& vocabulary, std::string_view word) {
  const std::string u = ascii_upper(detail::trim_unicode_whitespace(word));
  const std::array<std::string, 3> candidates{u, pad_single_digit(u), strip_leading_zero(u)};
  for (const auto& c : candidates) {
    if (vocabulary.runways.contains(c)) return c;
  }
  for (const auto& c : candidates) {
    const std::string* found = nullptr;
    std::size_t count = 0;
    for (const auto& designator : vocabulary.runways) {
      std::string_view bare = designator;
      while (!bare.empty() && (bare.back() == 'C' || bare.back() == 'L' || bare.back() == 'R')) bare.remove_suffix(1);
      if (bare == c) {
        ++count;
        found = &designator;
      }
    }
    if (count == 1) return *found;
    if (count > 1) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> unique_known_frequency(const Vocabulary& vocabulary, double frequency_mhz) {
  if (!std::isfinite(frequency_mhz)) return std::nullopt;
  const double k = std::round(frequency_mhz * 1000.0);
  if (k < 0.0 || k > 4294967295.0) return std::nullopt;
  const auto khz = static_cast<std::int64_t>(k);
  std::optional<std::uint32_t> found;
  for (const std::uint32_t f : vocabulary.frequencies_khz) {
    const std::int64_t diff = static_cast<std::int64_t>(f) - khz;
    if (diff >= -50 && diff <= 50) {
      if (found) return std::nullopt;  // two frequencies within 50 kHz: ambiguous
      found = f;
    }
  }
  return found;
}

NormalisedTranscript normalise_transcript(std::string_view text, Language language, const Vocabulary& vocabulary) {
  NormalisedTranscript result;
  auto& corrections = result.corrections;

  std::string working = unicode_lower(text);

  for (const auto& [spoken, written] : kSpelledAcronyms) {
    if (has_whole_word(working, spoken)) {
      working = replace_whole_word(working, spoken, written);
      corrections.push_back({std::string(spoken), std::string(written), CorrectionKind::Phrase});
    }
  }
  for (const auto& [heard, written] : kPhraseFixes) {
    if (working.find(heard) != std::string::npos) {
      working = replace_all(working, heard, written);
      corrections.push_back({std::string(heard), std::string(written), CorrectionKind::Phrase});
    }
  }
  if (language == Language::Spanish) spanish_numbers(working, corrections);
  for (const char separator : {'.', ',', '?', '!', ':', ';'}) {
    working = replace_all(working, std::string_view(&separator, 1), " | ");
  }

  std::vector<std::string> words = words_letters_digits(working, corrections);
  words = runway_sides(words, corrections);
  words = decimals(words);
  words = thousands(words, language);
  words = letter_and_digit(words);
  words = vocabulary_forms(words, vocabulary, corrections, result.unresolved);
  result.text = join(words);
  return result;
}

// ---- recognition hints and facility words ----

namespace {

constexpr std::array<std::string_view, 5> kNumberWords{"niner", "tree", "fife", "decimal", "point"};
constexpr std::array<std::string_view, 10> kDigitWords{"zero", "one", "two",   "tree",  "four",
                                                        "fife", "six", "seven", "eight", "niner"};

struct FacilityGroup {
  std::string_view result;
  std::array<std::string_view, 6> words;  // unused slots stay empty
};
constexpr std::array<FacilityGroup, 8> kFacilities{{
    {"atis", {"atis", "informacion", "información"}},
    {"ground", {"ground", "rodaje", "tierra", "superficie", "gnd"}},
    {"tower", {"tower", "torre", "twr"}},
    {"approach", {"approach", "aproximacion", "aproximación", "app", "arrival"}},
    {"departure", {"departure", "salida", "dep"}},
    {"delivery", {"delivery", "autorizaciones", "clearance"}},
    {"unicom", {"unicom", "ctaf"}},
    {"navaid", {"vor", "dme", "ndb", "radioayuda", "navaid", "baliza"}},
}};

}  // namespace

std::string capitalise(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::optional<std::string> spoken_callsign(std::string_view callsign) {
  std::string out;
  for (const char c : callsign) {
    std::string_view word;
    if (is_ascii_letter(c)) {
      const char upper = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
      word = kPhoneticAlphabet[static_cast<std::size_t>(upper - 'A')].first;
    } else if (is_ascii_digit(c)) {
      word = kDigitWords[static_cast<std::size_t>(c - '0')];
    } else {
      continue;
    }
    if (!out.empty()) out.push_back(' ');
    out.append(capitalise(word));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> vocabulary_hints(const Vocabulary& vocabulary) {
  std::vector<std::string> hints;
  if (vocabulary.callsign) {
    hints.push_back(*vocabulary.callsign);
    if (auto spoken = spoken_callsign(*vocabulary.callsign)) hints.push_back(std::move(*spoken));
  }
  for (const auto* set : {&vocabulary.runways, &vocabulary.taxiways, &vocabulary.other_words_1,
                          &vocabulary.other_words_2, &vocabulary.other_words_3, &vocabulary.other_words_4,
                          &vocabulary.aerodromes_in_range}) {
    hints.insert(hints.end(), set->begin(), set->end());
  }
  for (const auto& [word, letter] : kPhoneticAlphabet) hints.emplace_back(word);
  for (const auto word : kNumberWords) hints.emplace_back(word);
  hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
  return hints;
}

std::optional<std::string_view> facility_of_word(std::string_view text) {
  const std::string lower = unicode_lower(text);
  for (const auto& group : kFacilities) {
    for (const auto word : group.words) {
      if (!word.empty() && lower.find(word) != std::string::npos) return group.result;
    }
  }
  return std::nullopt;
}

}  // namespace normalise
}  // namespace avrel::stt
