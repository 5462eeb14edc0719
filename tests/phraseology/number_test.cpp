/*
 * Checks the words that numbers become in English and Spanish radio phrases, from single digits to
 * whole wind, visibility and runway phrases. Most tests are tables of labelled calls run through
 * one shared helper; plain number-to-words tables loop on their own. One test instead reads its
 * expected Spanish words from a file and adapts them to the digit-by-digit rule for thousands. The
 * regional rules work on finished text, so their rows often feed one function's output into
 * another.
 */
#include <avrel/phraseology/number.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "languages.hpp"

namespace avrel::phraseology {
namespace {

using test_languages::EN;
using test_languages::ES;

// The call is stored as a function so that it runs inside the checking loop, next to the label
// that identifies its row.
struct Case {
  std::string label;
  std::function<std::string()> call;
  std::string expected;
};

// EXPECT lets the remaining rows run after a mismatch. A failure is reported at the line in this
// loop, whichever test called it, so labels should be distinct within a table.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << c.label;
  }
}

// Out-of-range input is brought into range, not rejected. A digit above 9 becomes 9, squawk 9999
// becomes 7777, time 2400 becomes 2359, flight levels stop at 999 and clock hours stay within 1 to
// 12. Headings wrap instead: 725 less two full turns is 5, and 0 is said as 360.
TEST(SpokenNumbers, DigitByDigitForms) {
  using namespace number;
  // Flight levels and headings are padded to three digits, squawks and times to four, but QNH 998
  // stays at three. Nine is "niner" as a digit and "nine" as a clock hour. The unit is singular
  // for 1 alone, where Spanish also needs the feminine "una".
  check({
      {"digits", [] { return digit_words("a1-0 9", EN); }, "one zero niner"},
      {"digits es", [] { return digit_words("909", ES); }, "nueve cero nueve"},
      {"no digits", [] { return digit_words("abc", EN); }, ""},
      {"digit 9", [] { return std::string(digit_word(9, EN)); }, "niner"},
      {"digit above 9", [] { return std::string(digit_word(42, ES)); }, "nueve"},
      {"squawk 12", [] { return squawk(12, EN); }, "zero zero one two"},
      {"squawk 7000", [] { return squawk(7000, EN); }, "seven zero zero zero"},
      {"squawk 9999", [] { return squawk(9999, EN); }, "seven seven seven seven"},
      {"heading 0", [] { return heading(0, EN); }, "three six zero"},
      {"heading 360", [] { return heading(360, EN); }, "three six zero"},
      {"heading 5", [] { return heading(5, EN); }, "zero zero five"},
      {"heading 725", [] { return heading(725, EN); }, "zero zero five"},
      {"time 930", [] { return time_hhmm(930, EN); }, "zero niner three zero"},
      {"time 2400", [] { return time_hhmm(2400, EN); }, "two three five niner"},
      {"FL 50", [] { return flight_level(50, EN); }, "flight level zero five zero"},
      {"FL 1200", [] { return flight_level(1200, EN); }, "flight level niner niner niner"},
      {"FL es", [] { return flight_level(350, ES); }, "nivel de vuelo tres cinco cero"},
      {"altimeter", [] { return altimeter_inhg(2992); }, "altimeter two niner niner two"},
      {"altimeter limit", [] { return altimeter_inhg(12000); }, "altimeter niner niner niner niner"},
      {"qnh 998", [] { return qnh(998, EN); }, "QNH niner niner eight"},
      {"qnh es", [] { return qnh(1013, ES); }, "QNH uno cero uno tres"},
      {"miles 1", [] { return distance_miles(1, EN); }, "one mile"},
      {"miles 1 es", [] { return distance_miles(1, ES); }, "una milla"},
      {"miles 0", [] { return distance_miles(0, EN); }, "zero miles"},
      {"miles 0 es", [] { return distance_miles(0, ES); }, "cero millas"},
      {"miles 12", [] { return distance_miles(12, EN); }, "one two miles"},
      {"clock 0", [] { return std::string(clock_hour_word(0, EN)); }, "one"},
      {"clock 9", [] { return std::string(clock_hour_word(9, EN)); }, "nine"},
      {"clock 13", [] { return std::string(clock_hour_word(13, EN)); }, "twelve"},
      {"clock 12 es", [] { return std::string(clock_hour_word(12, ES)); }, "doce"},
  });
}

TEST(SpokenNumbers, GroupedFeetAndVisibility) {
  using namespace number;
  // Only whole hundreds are grouped; 250 and the largest 32-bit value go digit by digit.
  // Visibility is first rounded down in steps that widen with distance: 40 gives 0, 750 stays, 820
  // gives 800, 4500 stays and 6700 gives 6000. From 9999 metres on, the fixed "or more" phrase
  // replaces the figure.
  check({
      {"2500", [] { return grouped_words(2500, EN); }, "two thousand five hundred"},
      {"2500 es", [] { return grouped_words(2500, ES); }, "dos mil quinientos"},
      {"10000", [] { return grouped_words(10000, EN); }, "one zero thousand"},
      {"12000", [] { return grouped_words(12000, EN); }, "one two thousand"},
      {"250", [] { return grouped_words(250, EN); }, "two five zero"},
      {"100", [] { return grouped_words(100, EN); }, "one hundred"},
      {"100 es", [] { return grouped_words(100, ES); }, "cien"},
      {"900", [] { return grouped_words(900, EN); }, "niner hundred"},
      {"max", [] { return grouped_words(4294967295U, EN); },
       "four two niner four niner six seven two niner five"},
      {"feet 0", [] { return feet(0, EN); }, "zero feet"},
      {"feet 1500 es", [] { return feet(1500, ES); }, "mil quinientos pies"},
      {"vis 10 km", [] { return visibility(9999, EN); }, "visibility one zero kilometres or more"},
      {"vis 10 km es", [] { return visibility(20000, ES); }, "visibilidad uno cero kilómetros o más"},
      {"vis 4500", [] { return visibility(4500, EN); }, "visibility four thousand five hundred metres"},
      {"vis 6700", [] { return visibility(6700, EN); }, "visibility six thousand metres"},
      {"vis 750", [] { return visibility(750, EN); }, "visibility seven five zero metres"},
      {"vis 820", [] { return visibility(820, EN); }, "visibility eight hundred metres"},
      {"vis 40", [] { return visibility(40, EN); }, "visibility zero metres"},
  });
}

// Spanish says a whole number below ten thousand as a number, not "uno mil
// cinco cientos"; from ten thousand the thousands go digit by digit as for an
// altitude ("uno cero mil quinientos", never "diez mil quinientos"): worked out
// by hand, with the numbers said digit by digit.
TEST(SpokenNumbers, SpanishWholeNumbers) {
  using namespace number;
  // A remainder that isn't a whole hundred sends the entire number digit by digit, as 1250 shows.
  // Otherwise 221100 splits into 221, said by digits, then "mil" and "cien". There is no word for
  // a million: 1000000 is the digits of 1000 followed by "mil".
  const std::vector<std::pair<std::uint32_t, std::string>> grouped = {
      {0, "cero"},
      {100, "cien"},
      {200, "doscientos"},
      {500, "quinientos"},
      {700, "setecientos"},
      {900, "novecientos"},
      {1000, "mil"},
      {1100, "mil cien"},
      {1500, "mil quinientos"},
      {2000, "dos mil"},
      {2500, "dos mil quinientos"},
      {3000, "tres mil"},
      {5500, "cinco mil quinientos"},
      {9900, "nueve mil novecientos"},
      {10000, "uno cero mil"},
      {10500, "uno cero mil quinientos"},
      {11000, "uno uno mil"},
      {12500, "uno dos mil quinientos"},
      {15000, "uno cinco mil"},
      {20000, "dos cero mil"},
      {21000, "dos uno mil"},
      {31000, "tres uno mil"},
      {101000, "uno cero uno mil"},
      {221100, "dos dos uno mil cien"},
      {250, "dos cinco cero"},
      {1250, "uno dos cinco cero"},
      {1000000, "uno cero cero cero mil"},
  };
  for (const auto& [n, words] : grouped) EXPECT_EQ(grouped_words(n, ES), words) << n;
  // Feet and visibility take over the grouped wording, 820 metres being rounded to 800 first. Text
  // whose hundreds are already joined passes through the Argentine rule unchanged.
  check({
      {"feet 1000", [] { return feet(1000, ES); }, "mil pies"},
      {"feet 1100", [] { return feet(1100, ES); }, "mil cien pies"},
      {"feet 21000", [] { return feet(21000, ES); }, "dos uno mil pies"},
      {"feet 10500", [] { return feet(10500, ES); }, "uno cero mil quinientos pies"},
      {"feet 10500 ar", [] { return argentine_hundreds(feet(10500, ES), "ar", ES); }, "uno cero mil quinientos pies"},
      {"vis 1500", [] { return visibility(1500, ES); }, "visibilidad mil quinientos metros"},
      {"vis 800", [] { return visibility(820, ES); }, "visibilidad ochocientos metros"},
      {"vis 750", [] { return visibility(750, ES); }, "visibilidad siete cinco cero metros"},
      {"above", [] { return argentine_hundreds(feet(300, ES), "ar", ES); }, "trescientos pies"},
  });
}

// Every multiple of 100 the pinned number-words libraries write the same way
// in Spanish, below a million; they write a count ending in one before "mil"
// as "uno mil", which Spanish does not say (the table above has those). From
// ten thousand the thousands go digit by digit, and what follows "mil" is
// still theirs.
TEST(SpokenNumbers, SpanishWholeNumbersAgreeWithTheNumberWordsLibraries) {
  std::ifstream oracle(AVREL_CARDINALS);
  // Without this stop an unopened file would yield no lines, and only the count at the end would
  // fail, hiding the cause.
  ASSERT_TRUE(oracle) << "the cardinal words are missing";
  std::size_t compared = 0;
  for (std::string line; std::getline(oracle, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // The fields are indexed below, so a line that doesn't split into five must end the test
    // first. A blank line fails here too, as it yields no fields.
    ASSERT_EQ(fields.size(), 5U) << line;
    const auto n = static_cast<std::uint32_t>(std::stoul(fields[0]));
    // Numbers that aren't whole hundreds are skipped because they are said digit by digit. The
    // substring search also drops longer counts such as "treinta y uno mil".
    if (n % 100 != 0 || fields[3] != fields[4] || fields[3].find("uno mil") != std::string::npos) continue;
    std::string expected = fields[3];
    if (n >= 10000) {
      // Everything before the last " mil" is replaced by the digits of the thousands: for 12500,
      // "doce mil quinientos" becomes "uno dos" plus " mil quinientos". The space in the search
      // text keeps the words apart. If " mil" were absent, substr would throw.
      expected = number::digit_words(std::to_string(n / 1000), ES) + expected.substr(expected.rfind(" mil"));
    }
    EXPECT_EQ(number::grouped_words(n, ES), expected) << n;
    ++compared;
  }
  // Guards against a pass with nothing compared, as when the filter above skips nearly every line.
  EXPECT_GT(compared, 900U);
}

// In English in region "us" a frequency says "point"; elsewhere and in Spanish
// "decimal" stays, and Spanish hundreds still join in Argentina.
TEST(SpokenNumbers, RegionalForms) {
  using namespace number;
  // "decimal" is replaced wherever it stands as a whole word, so two frequencies in one sentence
  // both change while "decimals" stays.
  check({
      {"us", [] { return regional_forms(frequency(121650, false, EN), "us", EN); }, "one two one point six five"},
      {"us two", [] { return regional_forms("contact one two one decimal six five or one one eight decimal three", "us", EN); },
       "contact one two one point six five or one one eight point three"},
      {"ar en", [] { return regional_forms(frequency(121650, false, EN), "ar", EN); }, "one two one decimal six five"},
      {"base", [] { return regional_forms(frequency(121650, false, EN), "_base", EN); }, "one two one decimal six five"},
      {"us es", [] { return regional_forms(frequency(121650, false, ES), "us", ES); }, "uno dos uno decimal seis cinco"},
      {"ar es", [] { return regional_forms("dos cientos", "ar", ES); }, "doscientos"},
      {"no frequency", [] { return regional_forms("decimals", "us", EN); }, "decimals"},
  });
}

// A North American ATIS gives visibility in statute miles.
TEST(SpokenNumbers, StatuteMileVisibility) {
  // Metres are converted at about 1609.34 to the mile and rounded down to a figure from a fixed
  // scale that grows coarser. 1300 metres is 0.81 miles and gives three quarters; 4000 is 2.49 and
  // gives two, since no quarter is said there; 16000 is 9.94 and gives niner. Ten is the top
  // figure, so 20000 gives the same words as 16094.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {20000, "visibility one zero"},
      {16094, "visibility one zero"},
      {16000, "visibility niner"},
      {4900, "visibility three"},
      {4100, "visibility two and one half"},
      {4000, "visibility two"},
      {1700, "visibility one"},
      {1300, "visibility three quarters"},
      {805, "visibility one half"},
      {403, "visibility one quarter"},
      {401, "visibility less than one quarter"},
      {100, "visibility less than one quarter"},
      // A mile figure rounded to the metre (METAR and simulator alike) is said
      // as that figure, not the quarter below it.
      {16093, "visibility one zero"},
      {4828, "visibility three"},
      {4023, "visibility two and one half"},
      {1609, "visibility one"},
      {1207, "visibility three quarters"},
      {402, "visibility one quarter"},
      {16092, "visibility niner"},
      {1608, "visibility three quarters"},
  };
  for (const auto& [metres, words] : cases) EXPECT_EQ(number::visibility_statute(metres), words) << metres;
}

// Wind of 1 or 2 knots is calm, whatever the direction or gust; otherwise direction 0 is said as
// 360. Frequencies are in kilohertz: trailing zeros of the fraction are dropped, but one digit
// remains, so 118000 ends in "zero", and 121025 keeps its leading zero. The flag for "point" has
// no effect in Spanish.
TEST(SpokenNumbers, WindFrequencyAndRunways) {
  using namespace number;
  // Runway text may hold spaces and lower-case letters. A side is said only for a single known
  // letter, so 09LR and 09X keep just their digits.
  check({
      {"calm", [] { return wind(0, 2, 30, EN); }, "wind calm"},
      {"calm es", [] { return wind(90, 1, std::nullopt, ES); }, "viento calmo"},
      {"gusting", [] { return wind(0, 15, 25, EN); },
       "wind three six zero degrees one five knots, gusting two five knots"},
      {"wind es", [] { return wind(270, 8, 5, ES); }, "viento dos siete cero grados ocho nudos, ráfagas cinco nudos"},
      {"118500", [] { return frequency(118500, false, EN); }, "one one eight decimal five"},
      {"121025", [] { return frequency(121025, false, EN); }, "one two one decimal zero two five"},
      {"118000", [] { return frequency(118000, false, EN); }, "one one eight decimal zero"},
      {"122800", [] { return frequency(122800, false, EN); }, "one two two decimal eight"},
      {"500", [] { return frequency(500, false, EN); }, "zero decimal five"},
      {"point", [] { return frequency(118500, true, EN); }, "one one eight point five"},
      {"point es", [] { return frequency(118500, true, ES); }, "uno uno ocho decimal cinco"},
      {"09L", [] { return runway_designator("09L", EN); }, "zero niner left"},
      {"27", [] { return runway_designator("27", EN); }, "two seven"},
      {"36C es", [] { return runway_designator("36C", ES); }, "tres seis central"},
      {"L", [] { return runway_designator("L", EN); }, "left"},
      {" 09 l ", [] { return runway_designator(" 09 l ", EN); }, "zero niner left"},
      {"09LR", [] { return runway_designator("09LR", EN); }, "zero niner"},
      {"09X", [] { return runway_designator("09X", EN); }, "zero niner"},
      {"18R es", [] { return runway_designator("18r", ES); }, "uno ocho derecha"},
  });
}

TEST(SpokenNumbers, SpanishCardinalsAndArgentineRules) {
  using namespace number;
  const std::vector<std::pair<std::uint32_t, std::string>> cardinals = {
      {0, "cero"},        {16, "dieciséis"},   {22, "veintidós"},        {29, "veintinueve"}, {30, "treinta"},
      {31, "treinta y uno"}, {99, "noventa y nueve"}, {100, "cien"}, {101, "ciento uno"}, {105, "ciento cinco"},
      {120, "ciento veinte"}, {250, "doscientos cincuenta"}, {500, "quinientos"}, {999, "novecientos noventa y nueve"}};
  for (const auto& [n, words] : cardinals) {
    // The result is an optional, so comparing it directly with the words makes an empty one a
    // mismatch, not an invalid access.
    EXPECT_EQ(spanish_cardinal(n), words) << n;
  }
  // The cardinals end at 999, which is why designator 1000 below is said digit by digit.
  EXPECT_EQ(spanish_cardinal(1000), std::nullopt);
  // Designators drop letters, and use cardinals only in Spanish in region ar, where leading zeros
  // vanish because the value counts. The hundreds rule joins a digit word, exactly one space and
  // "cientos", and needs the word to end there: a comma is fine, but X or é blocks the join. "uno"
  // gives "cien", "cero" is left alone, and neighbouring pairs are both joined.
  check({
      {"5A en", [] { return designator_words("5A", "ar", EN); }, "five"},
      {"5A es", [] { return designator_words("5A", "ar", ES); }, "cinco"},
      {"12 ar", [] { return designator_words("12", "ar", ES); }, "doce"},
      {"120 ar", [] { return designator_words("120", "ar", ES); }, "ciento veinte"},
      {"007 ar", [] { return designator_words("007", "ar", ES); }, "siete"},
      {"0007 ar", [] { return designator_words("0007", "ar", ES); }, "siete"},
      {"1000 ar", [] { return designator_words("1000", "ar", ES); }, "uno cero cero cero"},
      {"12 uy", [] { return designator_words("12", "uy", ES); }, "uno dos"},
      {"12 ar en", [] { return designator_words("12", "ar", EN); }, "one two"},
      {"empty", [] { return designator_words("", "ar", ES); }, ""},
      {"feet ar", [] { return argentine_hundreds(feet(1500, ES), "ar", ES); }, "mil quinientos pies"},
      {"2500", [] { return argentine_hundreds("dos mil cinco cientos pies", "ar", ES); }, "dos mil quinientos pies"},
      {"uno", [] { return argentine_hundreds("uno cientos", "ar", ES); }, "cien"},
      {"comma", [] { return argentine_hundreds("siete cientos,", "ar", ES); }, "setecientos,"},
      {"letter after", [] { return argentine_hundreds("cinco cientosX", "ar", ES); }, "cinco cientosX"},
      {"accented letter after", [] { return argentine_hundreds("cinco cientosé", "ar", ES); }, "cinco cientosé"},
      {"cero", [] { return argentine_hundreds("cero cientos", "ar", ES); }, "cero cientos"},
      {"double space", [] { return argentine_hundreds("dos  cientos", "ar", ES); }, "dos  cientos"},
      {"other region", [] { return argentine_hundreds("dos cientos", "uy", ES); }, "dos cientos"},
      {"english", [] { return argentine_hundreds("dos cientos", "ar", EN); }, "dos cientos"},
      {"trailing", [] { return argentine_hundreds("nueve", "ar", ES); }, "nueve"},
      {"chain", [] { return argentine_hundreds("dos cientos tres cientos", "ar", ES); }, "doscientos trescientos"},
  });
}

}  // namespace
}  // namespace avrel::phraseology
