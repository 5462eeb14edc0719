// Word handling shared by every reader of the intercom words: cleaning and
// normalising, the whole-word phrase test, and the numbers, levels, runways,
// radials, destinations and place names said in them.

#include <avrel/common/text.hpp>
#include <avrel/copilot/spoken.hpp>
#include <avrel/core/responder/radio_intent.hpp>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "tables.hpp"

namespace avrel::core::responder {
namespace radio_intent {
namespace {

namespace text = avrel::common::text;

// The ASCII range is tested first and ICU adds the decimal digits of other scripts. clean_words
// uses this only to decide whether a point or comma sits inside a number.
bool words_is_digit(char32_t cp) noexcept {
  return (cp >= '0' && cp <= '9') || u_isdigit(static_cast<UChar32>(cp)) != 0;
}

// Decides which characters survive clean_words; apart from the hyphen, whatever fails here becomes
// a blank and so splits words. Beyond ASCII, the numeric type check also keeps characters that are
// numeric without being decimal digits, such as fractions.
bool words_is_alphanumeric(char32_t cp) noexcept {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  const auto c = static_cast<UChar32>(cp);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 || u_isdigit(c) != 0 ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool words_is_apostrophe(char32_t cp) noexcept { return cp == '\'' || cp == 0x2019 || cp == 0x2018; }

// False for an empty word, so a caller that gets true has at least one digit to read.
bool is_ascii_digits(std::string_view w) noexcept {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Counts bytes, not characters: accented letters and hyphens add nothing. It serves as the minimum
// length test for destinations and place names.
std::size_t ascii_alnum_count(std::string_view s) noexcept {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }));
}

bool in_table(std::string_view word, PhraseTable table) noexcept {
  return std::find(table.begin(), table.end(), word) != table.end();
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Resuming after the inserted text means a replacement that contains the searched text is not
    // replaced again, which would otherwise loop for ever.
    pos += to.size();
  }
}

// Values of the number words beyond the digits.
struct NumberWord {
  std::string_view word;
  std::int32_t value;
};
constexpr NumberWord kNumberWords[] = {
    {"ten", 10},          {"diez", 10},        {"once", 11},          {"eleven", 11},       {"doce", 12},
    {"twelve", 12},       {"quince", 15},      {"fifteen", 15},       {"veinte", 20},       {"twenty", 20},
    {"treinta", 30},      {"thirty", 30},      {"cuarenta", 40},      {"forty", 40},        {"cincuenta", 50},
    {"fifty", 50},        {"sesenta", 60},     {"setenta", 70},       {"ochenta", 80},      {"noventa", 90},
    {"cien", 100},        {"ciento", 100},     {"doscientos", 200},   {"trescientos", 300}, {"cuatrocientos", 400},
    {"quinientos", 500},  {"seiscientos", 600}, {"setecientos", 700}, {"ochocientos", 800}, {"novecientos", 900}};

std::optional<std::int32_t> number_word_value(std::string_view w) noexcept {
  for (const auto& n : kNumberWords) {
    if (n.word == w) return n.value;
  }
  return std::nullopt;
}

// Sums stay far below the limit of 64 bits: anything past this reads as too large.
constexpr std::int64_t kNumberCeiling = std::int64_t{1} << 40;

// Clamping after each step keeps the next multiplication, at most by 1000, well inside 64 bits.
// However long the spoken number is, it ends as a value that as_i32 rejects instead of wrapping
// round.
std::int64_t capped(std::int64_t v) noexcept { return std::min(v, kNumberCeiling); }

// Only the upper limit is checked, since the callers build their values from non-negative parts.
std::optional<std::int32_t> as_i32(std::int64_t v) noexcept {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The digits of the run of digit words from `words[from]`, read one by one.
std::optional<std::int64_t> digit_run_value(std::span<const std::string_view> words, std::size_t from) {
  std::int64_t value = 0;
  bool any = false;
  for (std::size_t i = from; i < words.size(); ++i) {
    const auto d = digit_word_value(words[i]);
    // The first word that is not a single digit ends the run, so "one two zero feet" gives 120. A
    // numeral such as "12" is not a single digit and ends it too.
    if (!d) break;
    value = capped(value * 10 + *d);
    any = true;
  }
  // Tells a run of zeros, which is the value 0, from no digits at all.
  if (!any) return std::nullopt;
  return value;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) out.push_back(text::next_code_point(s, i));
  return out;
}

// Levenshtein distance with a single row: before pass i, row[j] holds the distance between the
// first i - 1 code points of a and the first j of b. Working on code points makes a multi-byte
// letter count as one edit.
std::size_t edit_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] must be saved before it is overwritten, because it is the diagonal cell for
      // the next column.
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::size_t char_count(std::string_view s) { return code_points(s).size(); }

}  // namespace

// --- Cleaning and matching --------------------------------------------------------

std::vector<std::string_view> detail::split_words(std::string_view s) {
  std::vector<std::string_view> out;
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && white(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !white(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string clean_words(std::string_view input) {
  // Folding comes first because the phrase tables and number words are compared byte for byte with
  // the result.
  const std::string folded = copilot::coach::fold_for_matching(input);
  std::vector<char32_t> cps = code_points(folded);
  std::string spaced;
  spaced.reserve(folded.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    // The separator goes only when a digit stands on both sides. In "30, 40" the comma is followed
    // by a blank, so it becomes a blank and the two numbers stay apart.
    if ((cp == '.' || cp == ',') && i > 0 && i + 1 < cps.size() && words_is_digit(cps[i - 1]) &&
        words_is_digit(cps[i + 1])) {
      continue;  // "4.500" and "4,500" are one number
    }
    if (cp == '-') {
      // The hyphen stays, so a hyphenated word remains one word for the splitter and the phrase
      // test.
      spaced.push_back('-');
    } else if (words_is_apostrophe(cp)) {
      spaced.push_back(' ');  // "don't" is matched as "don t"
    } else if (words_is_alphanumeric(cp)) {
      text::append_utf8(spaced, cp);
    } else {
      spaced.push_back(' ');
    }
  }
  std::string out;
  out.reserve(spaced.size());
  for (std::string_view w : detail::split_words(spaced)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

// Builds the form that contains_phrase expects: cleaned words, one blank between them and one at
// each end. Empty input gives two blanks, in which no phrase is found.
std::string normalise_words(std::string_view input) {
  const std::string cleaned = clean_words(input);
  std::string joined;
  joined.reserve(cleaned.size() + 8);
  for (std::string_view w : detail::split_words(cleaned)) {
    if (!joined.empty()) joined.push_back(' ');
    // Variants replace whole words only, and the first matching pair wins.
    const auto variant = std::find_if(table::word_variants.begin(), table::word_variants.end(),
                                      [w](const table::WordPair& p) { return p.first == w; });
    joined.append(variant == table::word_variants.end() ? w : variant->second);
  }
  // The repairs run after the variants and in table order, so each sees the result of those before
  // it. They match plain substrings, not whole words, and the outer blanks are not there yet.
  for (const auto& [from, to] : table::joined_repairs) {
    replace_all(joined, from, to);
  }
  std::string out;
  out.reserve(joined.size() + 2);
  out.push_back(' ');
  out.append(joined);
  out.push_back(' ');
  return out;
}

// A match counts only with a blank on both sides, so "wind" is not found in " downwind ". The text
// therefore has to be padded as normalise_words does; without the padding, a phrase at either end
// would be missed.
bool contains_phrase(std::string_view normalised, std::string_view phrase) noexcept {
  if (phrase.empty()) return false;
  std::size_t pos = normalised.find(phrase);
  while (pos != std::string_view::npos) {
    const bool blank_before = pos > 0 && normalised[pos - 1] == ' ';
    const std::size_t end = pos + phrase.size();
    const bool blank_after = end < normalised.size() && normalised[end] == ' ';
    if (blank_before && blank_after) return true;
    // Moves on by one character, not by the phrase length, so an occurrence that overlaps a
    // rejected one is still tried.
    pos = normalised.find(phrase, pos + 1);
  }
  return false;
}

bool contains_any(std::string_view normalised, PhraseTable table) noexcept {
  return std::any_of(table.begin(), table.end(),
                     [normalised](std::string_view phrase) { return contains_phrase(normalised, phrase); });
}

// --- Numbers ---------------------------------------------------------------------

std::optional<std::uint8_t> digit_word_value(std::string_view w) noexcept {
  if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') return static_cast<std::uint8_t>(w[0] - '0');
  struct DigitWord {
    std::string_view word;
    std::uint8_t value;
  };
  static constexpr DigitWord digits[] = {
      {"cero", 0},   {"zero", 0},  {"un", 1},     {"uno", 1},   {"one", 1},    {"dos", 2},   {"two", 2},
      {"tres", 3},   {"three", 3}, {"cuatro", 4}, {"four", 4},  {"cinco", 5},  {"five", 5},  {"seis", 6},
      {"six", 6},    {"siete", 7}, {"seven", 7},  {"ocho", 8},  {"eight", 8},  {"nueve", 9}, {"nine", 9},
      {"niner", 9}};
  for (const auto& d : digits) {
    if (d.word == w) return d.value;
  }
  return std::nullopt;
}

// Covers single digits, number words and multipliers. Longer numerals and the joining "y" are not
// number words here.
bool is_number_word(std::string_view w) noexcept {
  return digit_word_value(w).has_value() || number_word_value(w).has_value() || w == "hundred" || w == "mil" ||
         w == "thousand";
}

// Reads the number that starts at words[0], in one of three forms: a numeral, a leading spoken
// zero followed by digits, or number words added together. Since words are added, "one two zero"
// is not 120 here; callers that expect digits spoken one by one try that reading first.
std::optional<std::int32_t> number_from_words(std::span<const std::string_view> words) {
  if (words.empty()) return std::nullopt;
  std::string first;
  for (char c : words[0]) {
    if (c != '.' && c != ',') first.push_back(c);
  }
  // A numeral in the first word is the whole result, so "4500 feet" gives 4500. The limit is
  // tested after each digit, before the 64-bit value can overflow.
  if (is_ascii_digits(first)) {
    std::int64_t v = 0;
    for (char c : first) {
      v = v * 10 + (c - '0');
      if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
  }
  // A spoken zero counts only when a digit follows: "zero nine zero" gives 90, while "zero" alone
  // gives nothing.
  if (words[0] == "cero" || words[0] == "zero") {
    if (words.size() < 2 || !digit_word_value(words[1])) return std::nullopt;
    const auto run = digit_run_value(words, 1);
    return run ? as_i32(*run) : std::nullopt;
  }
  // total holds the finished thousands and group the part below them. "Dos mil quinientos" makes
  // group 2, then total 2000 with group back at 0, then group 500, and the sum is 2500.
  std::int64_t total = 0;
  std::int64_t group = 0;
  std::size_t read = 0;
  for (std::string_view w : words) {
    if (const auto d = digit_word_value(w)) {
      if (w == "0") break;
      group = capped(group + *d);
    } else if (w == "y") {
      if (read == 0) break;
      continue;
    } else if (const auto n = number_word_value(w)) {
      group = capped(group + *n);
    } else if (w == "hundred") {
      // A multiplier with no count before it stands for one of its unit: "hundred" alone is 100
      // and "mil" alone is 1000.
      group = capped((group == 0 ? 1 : group) * 100);
    } else if (w == "mil" || w == "thousand") {
      total = capped(total + (group <= 1 ? 1 : group) * 1000);
      group = 0;
    } else {
      break;
    }
    ++read;
  }
  const std::int64_t result = capped(total + group);
  if (read == 0 || result <= 0) return std::nullopt;
  return as_i32(result);
}

// Flight levels are looked for through the whole text before plain altitudes, so a level wins even
// when another number comes earlier. Both passes yield values from 500 to 60000 feet.
std::optional<std::uint32_t> altitude_in_words(std::string_view normalised) {
  const auto words = detail::split_words(normalised);
  const std::span<const std::string_view> all{words};
  for (std::size_t i = 0; i < words.size(); ++i) {
    // "Level" counts only right after "flight", while "nivel" is enough by itself.
    const bool level = words[i] == "nivel" || (words[i] == "level" && i > 0 && words[i - 1] == "flight");
    if (!level || i + 1 >= words.size()) continue;
    std::optional<std::int64_t> value;
    // Digits spoken singly are strung together: "nivel uno dos cero" gives 120 and so 12000 feet.
    // Any other form, such as "nivel 120", goes through number_from_words.
    if (digit_word_value(words[i + 1])) {
      value = digit_run_value(all, i + 1);
    } else if (const auto n = number_from_words(all.subspan(i + 1))) {
      value = *n;
    }
    // A level is in hundreds of feet. One outside 5 to 600 is passed over and the search goes on.
    if (value && *value >= 5 && *value <= 600) return static_cast<std::uint32_t>(*value * 100);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const bool digits_and_points =
        !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (!digits_and_points && !is_number_word(w)) continue;
    const auto v = number_from_words(all.subspan(i));
    // The range skips small numbers that mean something else: in "27 4500" the 27 is rejected and
    // 4500 is returned.
    if (v && *v >= 500 && *v <= 60000) return static_cast<std::uint32_t>(*v);
  }
  return std::nullopt;
}

// Returns the first valid runway after a keyword as two digits and an optional L, R or C; "runway
// nine left" gives "09L". A keyword without a usable number does not end the search, so a later
// one can still supply the runway.
std::optional<std::string> runway_designator_in(std::string_view normalised) {
  const auto words = detail::split_words(normalised);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!in_table(words[i], table::runway_keywords)) continue;
    std::string digits;
    bool abandoned = false;
    std::size_t j = i + 1;
    // Collects up to two digits from one numeral or from two separate words. On leaving the loop,
    // j is at the first word not used, which is where the side is looked for.
    for (; j < words.size() && digits.size() < 2; ++j) {
      const std::string_view w = words[j];
      if (is_ascii_digits(w) && w.size() <= 2) {
        digits.append(w);
      } else if (const auto d = digit_word_value(w)) {
        if (j == i + 1 && (w == "un" || w == "uno")) {
          abandoned = true;
          break;
        }
        digits.push_back(static_cast<char>('0' + *d));
      } else {
        break;
      }
    }
    // Three digits can arise when a single digit is followed by a two-digit numeral, as in "2 27";
    // that is rejected and not cut short.
    if (abandoned || digits.empty() || digits.size() > 2) continue;
    const int value = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
    // Runway numbers run from 01 to 36.
    if (value < 1 || value > 36) continue;
    std::string designator = value < 10 ? "0" + std::to_string(value) : std::to_string(value);
    if (j < words.size()) {
      const std::string_view side = words[j];
      if (side == "l" || side == "left" || side == "izquierda") designator.push_back('L');
      else if (side == "r" || side == "right" || side == "derecha") designator.push_back('R');
      else if (side == "c" || side == "center" || side == "centre" || side == "centro") designator.push_back('C');
    }
    return designator;
  }
  return std::nullopt;
}

// Uses the first "radial" in the text and reads the number before it or else after it. "090
// radial" and "radial zero nine zero" both give 90.
std::optional<std::uint16_t> radial_in(std::string_view normalised) {
  const auto words = detail::split_words(normalised);
  const std::span<const std::string_view> all{words};
  const auto at = std::find(words.begin(), words.end(), std::string_view("radial"));
  if (at == words.end()) return std::nullopt;
  const auto r = static_cast<std::size_t>(at - words.begin());
  std::optional<std::int64_t> value;
  // Before the word, only a numeral of exactly three digits is taken, so that an unrelated number
  // there is not read as the radial.
  if (r > 0 && words[r - 1].size() == 3 && is_ascii_digits(words[r - 1])) {
    const std::string_view w = words[r - 1];
    value = (w[0] - '0') * 100 + (w[1] - '0') * 10 + (w[2] - '0');
  } else {
    std::array<std::uint8_t, 3> d{};
    std::size_t count = 0;
    while (count < 3 && r + 1 + count < words.size()) {
      const auto v = digit_word_value(words[r + 1 + count]);
      if (!v) break;
      d[count++] = *v;
    }
    // Three single digits are read by position. With fewer, the words after "radial" are read as
    // an ordinary number, which covers "radial 270" and "radial noventa".
    if (count == 3) {
      value = d[0] * 100 + d[1] * 10 + d[2];
    } else if (const auto n = number_from_words(all.subspan(r + 1))) {
      value = *n;
    }
  }
  // North is 360, so zero is out of range.
  if (!value || *value < 1 || *value > 360) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Takes up to four words after the earliest lead-in and returns nothing if they hold fewer than
// three ASCII letters or digits. The words are cleaned but not normalised, so the variants and
// repairs do not alter a name.
std::optional<std::string> destination_words(std::string_view input) {
  const std::string cleaned = " " + clean_words(input) + " ";
  std::optional<std::size_t> best_start;
  std::size_t best_end = 0;
  for (std::string_view lead : table::destination_leads) {
    const std::string needle = " " + std::string(lead) + " ";
    const std::size_t pos = cleaned.find(needle);
    if (pos == std::string::npos) continue;
    // The earliest position in the text decides, not the table order. When two lead-ins start at
    // the same place, the one listed first stays.
    if (!best_start || pos < *best_start) {
      best_start = pos;
      best_end = pos + needle.size() - 1;  // the blank after the lead-in
    }
  }
  if (!best_start) return std::nullopt;
  const auto after = detail::split_words(std::string_view(cleaned).substr(best_end));
  std::vector<std::string_view> taken;
  for (std::string_view w : after) {
    if (taken.size() == 4) break;
    if (in_table(w, table::destination_stops)) {
      // A stop word straight after the lead-in means that no place was named.
      if (taken.empty()) return std::nullopt;
      // "De" and "la" may stand inside a name, so they end nothing once a word is taken: "palma de
      // mallorca" stays whole.
      if (w != "de" && w != "la") break;
    } else if (is_number_word(w)) {
      break;
    }
    taken.push_back(w);
  }
  // Drops connecting words left hanging when the name was cut off, so "palma de" becomes "palma".
  while (!taken.empty() && (taken.back() == "de" || taken.back() == "del" || taken.back() == "la")) {
    taken.pop_back();
  }
  std::string out;
  for (std::string_view w : taken) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  if (ascii_alnum_count(out) < 3) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> altitude_in(std::string_view words) { return altitude_in_words(normalise_words(words)); }

std::optional<std::string> runway_in(std::string_view words) { return runway_designator_in(normalise_words(words)); }

// Returns the index of the best candidate, or nothing when none is close enough. The score is the
// edit distance divided by the longer length, so 0 is an exact match: "sevila" against "sevilla"
// is 1/7, about 0.14.
std::optional<std::size_t> closest_place_name(std::string_view spoken, std::span<const std::string> candidates) {
  const std::string said = clean_words(spoken);
  // Besides refusing very short input, this makes sure said_words is not empty. With no words, the
  // all_of below would be true for every candidate.
  if (ascii_alnum_count(said) < 3) return std::nullopt;
  const auto said_points = code_points(said);
  const auto said_words = detail::split_words(said);
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::string name = clean_words(candidates[k]);
    const auto name_points = code_points(name);
    const std::size_t longer = std::max<std::size_t>({said_points.size(), name_points.size(), 1});
    double score = static_cast<double>(edit_distance(said_points, name_points)) / static_cast<double>(longer);
    const auto name_words = detail::split_words(name);
    // True when each spoken word has at least three characters and begins some word of the name,
    // in any order.
    const bool prefixes = std::all_of(said_words.begin(), said_words.end(), [&](std::string_view w) {
      return char_count(w) >= 3 && std::any_of(name_words.begin(), name_words.end(), [w](std::string_view n) {
               return n.starts_with(w);
             });
    });
    // Lets a shortened name through. "Palma" against "palma de mallorca" has distance 12 over 17,
    // about 0.71, which would fail; as a prefix it scores 0.2. A closer spelling keeps its lower
    // score and still wins.
    if (prefixes && score > 0.2) score = 0.2;
    // At most a third of the characters may differ. On equal scores the earlier candidate stays,
    // so the order of the candidates matters.
    if (score <= 1.0 / 3.0 && (!best || score < best_score)) {
      best = k;
      best_score = score;
    }
  }
  return best;
}

// --- Kind names -----------------------------------------------------------------

namespace {
// Indexed by the numeric value of RequestTopic, and its first DELEGATED_KIND_COUNT entries by
// DelegatedKind as well. The order must follow both enumerations: an entry moved or inserted here
// alone gives wrong names and wrong lookups.
constexpr std::array<std::string_view, REQUEST_TOPIC_COUNT> kTopicNames = {
    "RadioCheck",   "Startup",         "Taxi",           "ReadyForDeparture", "Inbound",        "Downwind",
    "Final",        "TrafficInformation", "Qnh",         "Wind",              "Clearance",      "TouchAndGo",
    "LevelChange",  "Vacated",         "RunwayCrossing", "ZoneTransit",       "PositionReport", "CloseFlightPlan",
    "Approach",     "Pushback",        "Deicing",        "Squawk",            "FrequencyChange", "Entry",
    "RequestCancel", "SayAgain",       "Wilco",          "Roger",             "RunwayMention",  "Destination",
    "Acknowledge",  "Readback",        "Emergency",      "NoTopic"};
}  // namespace

std::string_view delegated_kind_name(DelegatedKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the enumeration reads as "Roger" instead of running past the table.
  return i < DELEGATED_KIND_COUNT ? kTopicNames[i] : std::string_view("Roger");
}

std::optional<DelegatedKind> delegated_kind_named(std::string_view name) noexcept {
  // Searches only the part of the table shared with DelegatedKind, so the name of a topic that is
  // not delegated gives nothing. The match is exact, including case.
  for (std::size_t i = 0; i < DELEGATED_KIND_COUNT; ++i) {
    if (kTopicNames[i] == name) return static_cast<DelegatedKind>(i);
  }
  return std::nullopt;
}

std::string_view request_topic_name(RequestTopic topic) noexcept {
  const auto i = static_cast<std::size_t>(topic);
  return i < REQUEST_TOPIC_COUNT ? kTopicNames[i] : std::string_view("NoTopic");
}

// The cast relies on both enumerations starting with the same members in the same order. Later
// topics have no delegated kind.
std::optional<DelegatedKind> kind_of_topic(RequestTopic topic) noexcept {
  const auto i = static_cast<std::size_t>(topic);
  if (i >= DELEGATED_KIND_COUNT) return std::nullopt;
  return static_cast<DelegatedKind>(i);
}

}  // namespace radio_intent

namespace radio_call {

bool is_local_flight(std::string_view words) {
  std::string lowered;
  // ICU takes a signed 32-bit length, hence the clamp. The root locale keeps the lower-casing
  // independent of the system language; Turkish rules, for instance, would change the letter i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(words.data(), static_cast<std::int32_t>(
                                                                  std::min<std::size_t>(words.size(), INT32_MAX))))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  // A plain substring test on text that has not been cleaned: punctuation and accents are still
  // there, and a phrase also matches inside a longer word.
  return std::any_of(radio_intent::table::local_flight.begin(), radio_intent::table::local_flight.end(),
                     [&lowered](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

}  // namespace radio_call

namespace radio_intent::vocabulary {

// The digits come first in the pair and everything else second, each in its original order:
// "ab12c" gives "12" and "abc". Bytes of non-ASCII characters all go to the second string.
std::pair<std::string, std::string> split_letters_digits(std::string_view input) {
  std::pair<std::string, std::string> out;
  for (char c : input) {
    (c >= '0' && c <= '9' ? out.first : out.second).push_back(c);
  }
  return out;
}

}  // namespace radio_intent::vocabulary
}  // namespace avrel::core::responder
