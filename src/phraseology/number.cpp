/*
 * Turns numbers such as headings, levels, visibilities and frequencies into the English or Spanish
 * words to be said. A value with a fixed range is clamped or wrapped first, then printed as
 * decimal text and read out digit by digit through digit_words. Round hundreds and short Argentine
 * designators take whole-number wording instead, with spanish_cardinal behind the Spanish side.
 * The last two functions work on wording that is already made and swap in a region's form. The
 * only shared data are constant word tables, so no call depends on an earlier one.
 */
#include "avrel/phraseology/number.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "unicode.hpp"

namespace avrel::phraseology::number {
namespace {

// Nine is "niner" here but plain "nine" in kEnglishHours, so the two tables can't stand in for
// each other.
constexpr std::array<std::string_view, 10> kEnglishDigits = {"zero", "one", "two",   "three", "four",
                                                             "five", "six", "seven", "eight", "niner"};
constexpr std::array<std::string_view, 10> kSpanishDigits = {"cero", "uno",  "dos",   "tres", "cuatro",
                                                             "cinco", "seis", "siete", "ocho", "nueve"};
constexpr std::array<std::string_view, 12> kEnglishHours = {"one", "two", "three", "four",   "five", "six",
                                                            "seven", "eight", "nine", "ten", "eleven", "twelve"};
// Hours take the feminine "una" where the digit table has "uno".
constexpr std::array<std::string_view, 12> kSpanishHours = {"una", "dos", "tres",  "cuatro", "cinco", "seis",
                                                            "siete", "ocho", "nueve", "diez", "once", "doce"};
// Indexed by the value itself. Below thirty each Spanish number is a single word; from thirty on
// spanish_cardinal composes them.
constexpr std::array<std::string_view, 30> kSpanishBelow30 = {
    "cero",       "uno",        "dos",        "tres",        "cuatro",     "cinco",      "seis",      "siete",
    "ocho",       "nueve",      "diez",       "once",        "doce",       "trece",      "catorce",   "quince",
    "dieciséis",  "diecisiete", "dieciocho",  "diecinueve",  "veinte",     "veintiuno",  "veintidós", "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
constexpr std::array<std::string_view, 7> kSpanishTens = {"treinta", "cuarenta", "cincuenta", "sesenta",
                                                          "setenta", "ochenta",  "noventa"};
// "ciento" is the form used before a remainder, as in "ciento uno". Exactly 100 never reads this
// table, because spanish_cardinal answers "cien" first.
constexpr std::array<std::string_view, 9> kSpanishHundreds = {"ciento",       "doscientos", "trescientos",
                                                              "cuatrocientos", "quinientos", "seiscientos",
                                                              "setecientos",  "ochocientos", "novecientos"};
// Differs from kSpanishHundreds in its first entry only: here the hundred stands alone, so it is
// "cien".
constexpr std::array<std::string_view, 9> kJoinedHundreds = {"cien",          "doscientos", "trescientos",
                                                             "cuatrocientos", "quinientos", "seiscientos",
                                                             "setecientos",   "ochocientos", "novecientos"};

// The width is a minimum: 21 at width 4 gives "0021", but a longer number is not cut. Callers that
// need a fixed digit count clamp the value first.
std::string padded(std::uint32_t value, int width) { return fmt::format("{:0{}}", value, width); }

bool spanish(Language language) { return language == Language::Spanish; }

}  // namespace

// Anything above 9 is read as nine, which keeps the index inside the table. The view points at a
// constant and stays valid.
std::string_view digit_word(std::uint8_t digit, Language language) {
  const std::size_t d = std::min<std::size_t>(digit, 9);
  return spanish(language) ? kSpanishDigits[d] : kEnglishDigits[d];
}

// Characters other than ASCII digits are skipped without a trace, so "12A" gives "one two" and a
// text with no digits gives an empty string. Callers use that empty result to decide on spacing.
std::string digit_words(std::string_view text, Language language) {
  std::string out;
  // Six bytes a digit is an estimate: "three" and its space fit, while "cuatro" and its space need
  // seven and may make the string grow.
  out.reserve(text.size() * 6);
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    if (!out.empty()) out.push_back(' ');
    out += digit_word(static_cast<std::uint8_t>(c - '0'), language);
  }
  return out;
}

// Always four digits: 21 is said as "zero zero two one", and anything above 7777 is said as 7777.
std::string squawk(std::uint16_t code, Language language) {
  return digit_words(padded(std::min<std::uint32_t>(code, 7777), 4), language);
}

std::string heading(std::uint16_t degrees, Language language) {
  // North is said as 360, never as zero: both 0 and 360 leave remainder 0 and become "three six
  // zero". A value past a full turn wraps, so 365 is said "zero zero five".
  std::uint32_t d = degrees % 360U;
  if (d == 0) d = 360;
  return digit_words(padded(d, 3), language);
}

std::string time_hhmm(std::uint16_t hhmm, Language language) {
  return digit_words(padded(std::min<std::uint32_t>(hhmm, 2359), 4), language);
}

std::string flight_level(std::uint16_t level, Language language) {
  // Three digits keep the leading zero: level 90 is said "zero niner zero". Levels above 999 are
  // held at 999 so that the count stays at three.
  const std::string words = digit_words(padded(std::min<std::uint32_t>(level, 999), 3), language);
  return (spanish(language) ? "nivel de vuelo " : "flight level ") + words;
}

std::string altimeter_inhg(std::uint16_t setting) {
  return "altimeter " + digit_words(padded(std::min<std::uint32_t>(setting, 9999), 4), Language::English);
}

std::string qnh(std::uint16_t hectopascals, Language language) {
  // Not padded, unlike the altimeter setting: 998 is said with three digits and 1013 with four.
  return "QNH " + digit_words(std::to_string(hectopascals), language);
}

std::string distance_miles(std::uint32_t miles, Language language) {
  // One is handled apart because both the noun and, in Spanish, the numeral change: "una milla",
  // not "uno millas". Zero takes the plural.
  if (miles == 1) return spanish(language) ? "una milla" : "one mile";
  return digit_words(std::to_string(miles), language) + (spanish(language) ? " millas" : " miles");
}

namespace {

// One thousand is "mil" alone, two to nine thousand the count ("dos mil");
// from ten thousand the count is said digit by digit, as radiotelephony says
// an altitude ("uno cero mil", never "diez mil").
std::string spanish_thousands(std::uint32_t thousands) {
  if (thousands == 1) return "mil";
  if (thousands >= 10) return digit_words(std::to_string(thousands), Language::Spanish) + " mil";
  // The optional always holds a value here: the caller passes at least 1, and 1 and everything
  // from 10 up have already returned.
  return *spanish_cardinal(thousands) + " mil";
}

}  // namespace

// Only whole hundreds are grouped. 1250 is read "one two five zero", while 2500 becomes "two
// thousand five hundred" or "dos mil quinientos". The steps after the first test rely on value
// being a multiple of 100.
std::string grouped_words(std::uint32_t value, Language language) {
  if (value % 100 != 0) return digit_words(std::to_string(value), language);
  std::string out;
  if (spanish(language)) {
    // Spanish says the whole number below ten thousand: "mil quinientos", "cien".
    if (value >= 1000) out = spanish_thousands(value / 1000);
    if (value % 1000 != 0) {
      if (!out.empty()) out.push_back(' ');
      // The remainder is one of 100 to 900, so spanish_cardinal has an answer; 12500 ends as "uno
      // dos mil quinientos".
      out += *spanish_cardinal(value % 1000);
    }
    // Nothing has been written only when value is 0, since any other multiple of 100 has thousands
    // or hundreds.
    return out.empty() ? std::string(digit_word(0, language)) : out;
  }
  // The thousands are read digit by digit, so 12000 is "one two thousand".
  if (value >= 1000) out = digit_words(std::to_string(value / 1000), language) + " thousand";
  if (value % 1000 >= 100) {
    if (!out.empty()) out.push_back(' ');
    out += digit_word(static_cast<std::uint8_t>(value % 1000 / 100), language);
    out += " hundred";
  }
  if (out.empty()) out = digit_word(0, language);
  return out;
}

std::string feet(std::uint32_t value, Language language) {
  return grouped_words(value, language) + (spanish(language) ? " pies" : " feet");
}

std::string visibility(std::uint32_t metres, Language language) {
  const std::string_view lead = spanish(language) ? "visibilidad " : "visibility ";
  if (metres >= 9999) {
    return std::string(lead) + digit_words("10", language) + (spanish(language) ? " kilómetros o más" : " kilometres or more");
  }
  // Rounds down, never up, so the spoken visibility doesn't exceed the given one: 7600 becomes
  // 7000, 1250 becomes 1200 and 370 becomes 350. Below 50 metres the result is zero.
  const std::uint32_t step = metres >= 5000 ? 1000 : metres >= 800 ? 100 : 50;
  return std::string(lead) + grouped_words(metres / step * step, language) + (spanish(language) ? " metros" : " metres");
}

// Works in whole quarters of a mile. For 2414 m, one and a half miles rounded, 4829 x 2000 /
// 1609344 gives 6 quarters and "one and one half"; without the added half metre it would give 5.
// For 4000 m it gives 9 quarters, which above two miles drops the odd quarter and is said
// "visibility two".
std::string visibility_statute(std::uint32_t metres) {
  // Quarters of a statute mile (1609.344 m), rounded down. The metres are
  // themselves a mile figure rounded to the metre (10 SM is 16093 m), so a
  // quarter reached within half a metre counts: (metres + 0.5) x 4 / 1609.344.
  const std::uint64_t quarters = (static_cast<std::uint64_t>(metres) * 2U + 1U) * 2000U / 1609344U;
  // Forty quarters are ten miles; anything further is said the same way.
  if (quarters >= 40) return "visibility one zero";
  // Reached at 401 metres or less; 402 already counts as one quarter.
  if (quarters == 0) return "visibility less than one quarter";
  // Indexed by quarters. The empty first entry is never spoken, because a part of 0 is skipped
  // below.
  static constexpr std::array<std::string_view, 4> kParts = {"", "one quarter", "one half", "three quarters"};
  const std::uint64_t whole = quarters / 4;
  // Below a mile every quarter counts, below three only the half, then whole miles.
  const std::uint64_t part = whole == 0 ? quarters % 4 : whole < 3 ? quarters % 4 / 2 * 2 : 0;
  std::string out = "visibility";
  if (whole > 0) out += " " + digit_words(std::to_string(whole), Language::English);
  if (part > 0) out += std::string(whole > 0 ? " and " : " ") + std::string(kParts[part]);
  return out;
}

std::string wind(std::uint16_t direction, std::uint16_t speed, std::optional<std::uint16_t> gust, Language language) {
  // Below 3 the wind is calm, and direction and gust are left out even when given.
  if (speed < 3) return spanish(language) ? "viento calmo" : "wind calm";
  // The same wrap as in heading: a direction of 0 is said "three six zero".
  std::uint32_t d = direction % 360U;
  if (d == 0) d = 360;
  const std::string dir = digit_words(padded(d, 3), language);
  const std::string spd = digit_words(std::to_string(speed), language);
  std::string out = spanish(language) ? "viento " + dir + " grados " + spd + " nudos"
                                      : "wind " + dir + " degrees " + spd + " knots";
  if (gust) {
    const std::string g = digit_words(std::to_string(*gust), language);
    out += spanish(language) ? ", ráfagas " + g + " nudos" : ", gusting " + g + " knots";
  }
  return out;
}

std::string frequency(std::uint32_t khz, bool point, Language language) {
  // Padding keeps zeros right after the separator: 121050 leaves "050", trimmed to "05" and said
  // "zero five". Without it the 50 would sound like .5. At least one digit is kept, so 118000 ends
  // in "decimal zero".
  std::string rest = padded(khz % 1000, 3);
  while (rest.size() > 1 && rest.back() == '0') rest.pop_back();
  // The point flag matters in English only; Spanish says "decimal" either way.
  const std::string_view separator = point && !spanish(language) ? "point" : "decimal";
  return digit_words(std::to_string(khz / 1000), language) + " " + std::string(separator) + " " +
         digit_words(rest, language);
}

std::string runway_designator(std::string_view designator, Language language) {
  const std::string text = unicode::ascii_upper(unicode::trim(designator));
  // Splits at the first letter: "09L" gives "09" and "L". Without a letter, cut is the end and the
  // tail is empty. Both views borrow from text, which must outlive them.
  const auto cut = std::find_if(text.begin(), text.end(), [](char c) { return unicode::is_ascii_letter(static_cast<unsigned char>(c)); });
  std::string out = digit_words(std::string_view(text.data(), static_cast<std::size_t>(cut - text.begin())), language);
  const std::string_view tail(text.data() + (cut - text.begin()), static_cast<std::size_t>(text.end() - cut));
  // Stays empty for a tail other than exactly L, R or C; such a tail is not spoken and only the
  // digits are.
  std::string_view side;
  if (tail == "L") side = spanish(language) ? "izquierda" : "left";
  if (tail == "R") side = spanish(language) ? "derecha" : "right";
  if (tail == "C") side = spanish(language) ? "central" : "center";
  if (!side.empty()) {
    if (!out.empty()) out.push_back(' ');
    out += side;
  }
  return out;
}

// Answers for 0 to 999 and gives nullopt from 1000 up. Callers that dereference the result
// directly must keep to that range.
std::optional<std::string> spanish_cardinal(std::uint32_t value) {
  if (value >= 1000) return std::nullopt;
  if (value < 30) return std::string(kSpanishBelow30[value]);
  if (value < 100) {
    // Tens start at thirty, hence the minus 3: 45 takes entry 1, "cuarenta", and adds " y cinco".
    std::string out(kSpanishTens[value / 10 - 3]);
    if (value % 10 != 0) out += " y " + std::string(kSpanishBelow30[value % 10]);
    return out;
  }
  if (value == 100) return std::string("cien");
  std::string out(kSpanishHundreds[value / 100 - 1]);
  // Recurses one level at most, as the remainder is below 100: 245 gives "doscientos" and then
  // "cuarenta y cinco".
  if (value % 100 != 0) out += " " + *spanish_cardinal(value % 100);
  return out;
}

// In Spanish for region "ar", an all-digit text with up to three significant digits is said as one
// number: "0456" is "cuatrocientos cincuenta y seis". Anything else, such as "1234" or another
// region, is read digit by digit.
std::string designator_words(std::string_view text, std::string_view region, Language language) {
  if (spanish(language) && region == "ar" && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Leading zeros do not count: "007" and "0007" are both seven.
    const std::size_t first = text.find_first_not_of('0');
    // A text of zeros only has no significant digits, leaves value at 0 and is said "cero".
    const std::string_view significant = first == std::string_view::npos ? std::string_view() : text.substr(first);
    // Three digits at most keep value within 999, the range spanish_cardinal answers for.
    if (significant.size() <= 3) {
      std::uint32_t value = 0;
      for (const char c : significant) value = value * 10 + static_cast<std::uint32_t>(c - '0');
      return *spanish_cardinal(value);
    }
  }
  return digit_words(text, language);
}

std::string_view clock_hour_word(std::uint8_t hour, Language language) {
  // Out-of-range hours move to the nearest end: 0 is said as one and 13 as twelve. The minus 1
  // turns the hour into a table index.
  const std::size_t h = std::clamp<std::size_t>(hour, 1, 12) - 1;
  return spanish(language) ? kSpanishHours[h] : kEnglishHours[h];
}

// Joins a digit word and a following "cientos" into the irregular whole: "cinco cientos" becomes
// "quinientos". Other words pass through as they were.
std::string argentine_hundreds(std::string_view text, std::string_view region, Language language) {
  if (!spanish(language) || region != "ar" || text.find("cientos") == std::string_view::npos) {
    return std::string(text);
  }
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t space = text.find(' ', start);
    // Splits on single spaces, so a double space yields an empty word and the rejoining below
    // restores the spacing exactly.
    words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    // The search starts after "cero", which has no hundreds form. If nothing matches, digit is the
    // end iterator.
    const auto digit = std::find(kSpanishDigits.begin() + 1, kSpanishDigits.end(), words[i]);
    if (digit != kSpanishDigits.end() && i + 1 < words.size() && words[i + 1].starts_with("cientos")) {
      // 7 is the length of "cientos". What follows may be punctuation, which is kept: "dos
      // cientos," becomes "doscientos,". A letter or number there means a different word, and the
      // pair is left alone.
      const std::string_view after = words[i + 1].substr(7);
      const bool joins = after.empty() || [&] {
        const unicode::CodePoint c = unicode::decode(after, 0);
        return !(unicode::is_alphabetic(c.value) || unicode::is_numeric(c.value));
      }();
      if (joins) {
        out += kJoinedHundreds[static_cast<std::size_t>(digit - kSpanishDigits.begin()) - 1];
        out += after;
        // Steps over the "cientos" word, already written as part of the joined form.
        ++i;
        continue;
      }
    }
    out += words[i];
  }
  return out;
}

std::string regional_forms(std::string_view text, std::string_view region, Language language) {
  if (spanish(language)) return argentine_hundreds(text, region, language);
  if (region != "us") return std::string(text);
  // Only a frequency puts "decimal" between two digit words in English.
  std::string out(text);
  // The spaces on both sides keep the match to the whole word.
  constexpr std::string_view kDecimal = " decimal ";
  for (std::size_t at = out.find(kDecimal); at != std::string::npos; at = out.find(kDecimal, at + 1)) {
    out.replace(at, kDecimal.size(), " point ");
  }
  return out;
}

}  // namespace avrel::phraseology::number
