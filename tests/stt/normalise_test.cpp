#include <avrel/stt/normalise.hpp>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace avrel::stt {
namespace {

using normalise::normalise_transcript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Corrections written compactly: "from>to:Kind", joined with " | ".
std::string render(const std::vector<Correction>& corrections) {
  std::string out;
  for (const auto& c : corrections) {
    if (!out.empty()) out += " | ";
    out += c.from + ">" + c.to + ":" + std::string(correction_kind_name(c.kind));
  }
  return out;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ",";
    out += w;
  }
  return out;
}

Vocabulary vocab(std::set<std::string> runways, std::set<std::string> taxiways = {},
                 std::set<std::uint32_t> frequencies = {}) {
  Vocabulary v;
  v.runways = std::move(runways);
  v.taxiways = std::move(taxiways);
  v.frequencies_khz = std::move(frequencies);
  return v;
}

struct Case {
  const char* heard;
  Language language;
  Vocabulary vocabulary;
  const char* text;
  const char* corrections;  // nullptr: not checked
  const char* unresolved;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.heard << '"'; }

const Language EN = Language::English;
const Language ES = Language::Spanish;

class Normalise : public ::testing::TestWithParam<Case> {};

TEST_P(Normalise, Table) {
  const Case& c = GetParam();
  const NormalisedTranscript r = normalise_transcript(c.heard, c.language, c.vocabulary);
  EXPECT_EQ(r.text, c.text) << "heard: " << c.heard;
  if (c.corrections != nullptr) {
    EXPECT_EQ(render(r.corrections), c.corrections) << "heard: " << c.heard;
  }
  EXPECT_EQ(join(r.unresolved), c.unresolved) << "heard: " << c.heard;
}

INSTANTIATE_TEST_SUITE_P(
    Empty, Normalise,
    ::testing::Values(Case{"", EN, {}, "", "", ""}, Case{" \t\n ", ES, {}, "", "", ""},
                      Case{"?!", EN, {}, "", "", ""}, Case{"\xE2\x80\x83 ,;", EN, {}, "", "", ""}));

INSTANTIATE_TEST_SUITE_P(
    DigitsAndLetters, Normalise,
    ::testing::Values(
        Case{"one two three", EN, {}, "123", "one>1:Number | two>2:Number | three>3:Number", ""},
        Case{"ONE Two THREE", EN, {}, "123", "one>1:Number | two>2:Number | three>3:Number", ""},
        Case{"one 23", EN, {}, "123", "one>1:Number", ""},
        Case{"one two, three", EN, {}, "12 3", nullptr, ""},
        Case{"one hundred twenty three", EN, {}, "1 hundred twenty 3", nullptr, ""},
        Case{"nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine",
             EN, {}, "999999999999999999999", nullptr, ""},
        Case{"bravo two", EN, {}, "B2", "bravo>B:Letter | two>2:Number", ""},
        Case{"bravo one two", EN, {}, "B 12", nullptr, ""},
        Case{"x-ray", EN, {}, "X", "x-ray>X:Letter", ""},
        Case{"x ray", EN, {}, "x ray", "", ""},
        Case{"Alpha JULIET", EN, {}, "A J", "alpha>A:Letter | juliet>J:Letter", ""},
        Case{"dos uno tercero", EN, {}, "213", "dos>2:Number | uno>1:Number | tercero>3:Number", ""},
        Case{"veinte cien", EN, {}, "veinte cien", "", ""},
        // Unicode lower-casing, not byte-wise: the capital Ñ and É lower-case too.
        Case{"ÑANDÚ ÉCHO", EN, {}, "ñandú écho", "", ""}));

INSTANTIATE_TEST_SUITE_P(
    PhrasesAndAcronyms, Normalise,
    ::testing::Values(
        Case{"q n h one zero one three", EN, {}, "qnh 1013",
             "q n h>qnh:Phrase | one>1:Number | zero>0:Number | one>1:Number | three>3:Number", ""},
        Case{"hold in short", EN, {}, "hold short", "hold in short>hold short:Phrase", ""},
        Case{"speed bird one", EN, {}, "speedbird 1", "speed bird>speedbird:Phrase | one>1:Number", ""},
        // The acronym needs whole words; a phrase fix matches inside words too.
        Case{"aq n h", EN, {}, "aq n h", "", ""},
        Case{"xair busy", EN, {}, "xairbusy", "air bus>airbus:Phrase", ""},
        Case{"i l s i l s", EN, {}, "ils ils", "i l s>ils:Phrase", ""}));

INSTANTIATE_TEST_SUITE_P(
    DecimalsAndThousands, Normalise,
    ::testing::Values(
        Case{"118.5", EN, {}, "118 5", "", ""},
        Case{"one one eight decimal five", EN, vocab({}, {}, {118500}), "118.500",
             "one>1:Number | one>1:Number | eight>8:Number | five>5:Number | 118.5>118.500:Frequency", ""},
        Case{"121.55", EN, vocab({}, {}, {121500, 121600}), "121 55", nullptr, ""},
        Case{"one two one decimal five five", EN, vocab({}, {}, {121500, 121600}), "121.55", nullptr, ""},
        Case{"one two one decimal five six", EN, vocab({}, {}, {121500, 121600}), "121.600", nullptr, ""},
        Case{"heading two seven zero", EN, vocab({}, {}, {270000}), "heading 270.000", nullptr, ""},
        Case{"five thousand", EN, {}, "5000", nullptr, ""},
        // A level with its hundreds is one number; hundreds alone are left as said.
        Case{"climb to three thousand five hundred feet", EN, {}, "climb to 3500 feet", nullptr, ""},
        Case{"thousand five hundred", EN, {}, "1500", nullptr, ""},
        Case{"five hundred feet", EN, {}, "5 hundred feet", nullptr, ""},
        Case{"three thousand feet five hundred", EN, {}, "3000 feet 5 hundred", nullptr, ""},
        Case{"thousand", EN, {}, "1000", "", ""},
        Case{"two decimal five thousand", EN, {}, "2.5 1000", nullptr, ""},
        Case{"99999999999999999 thousand", EN, {}, "18446744073709551615", "", ""},
        Case{"99999999999999999999 thousand", EN, {}, "1000", "", ""},
        Case{"dos mil", ES, {}, "2000", "", ""},
        // "miles" is a distance in English and a thousands word only in Spanish.
        Case{"five miles final", EN, {}, "5 miles final", "five>5:Number", ""},
        Case{"cinco miles", ES, {}, "5000", "", ""},
        Case{"tres mil pies", ES, {}, "3000 pies", "", ""}));

// Figures said in pairs, as pilots say pressures, codes and frequencies, are
// their digits where a figure word or a decimal word says one is meant;
// without one the words stay as said.
INSTANTIATE_TEST_SUITE_P(
    FiguresSaidInPairs, Normalise,
    ::testing::Values(
        Case{"QNH ten thirteen", EN, {}, "qnh 1013", "ten>10:Number | thirteen>13:Number", ""},
        Case{"QNH nine ninety eight", EN, {}, "qnh 998", nullptr, ""},
        Case{"QNH one thousand thirteen", EN, {}, "qnh 1013", nullptr, ""},
        Case{"altimeter twenty nine ninety two", EN, {}, "altimeter 2992",
             "twenty nine>29:Number | ninety two>92:Number", ""},
        Case{"squawk twenty seven thirteen, N172SP", EN, {}, "squawk 2713 n172sp", nullptr, ""},
        Case{"squawk twenty-seven thirteen", EN, {}, "squawk 2713", nullptr, ""},
        Case{"squawk twelve hundred", EN, {}, "squawk 1200", "twelve hundred>1200:Number", ""},
        Case{"squawk seventy seven hundred", EN, {}, "squawk 7700", nullptr, ""},
        Case{"contact tower one eighteen decimal three", EN, vocab({}, {}, {118300}), "contact tower 118.300",
             nullptr, ""},
        Case{"ground one twenty one point niner", EN, {}, "ground 121.9", nullptr, ""},
        Case{"one hundred twenty three", EN, {}, "1 hundred twenty 3", nullptr, ""},
        Case{"heading two seventy", EN, {}, "heading 2 seventy", nullptr, ""},
        Case{"ten miles final", EN, {}, "ten miles final", "", ""},
        // Spanish pairs were digits already; a pressure of a thousand and some is one figure.
        Case{"QNH diez trece", ES, {}, "qnh 1013", nullptr, ""},
        Case{"QNH mil trece", ES, {}, "qnh 1013", nullptr, ""},
        Case{"QNH mil doce, código veintisiete trece", ES, {}, "qnh 1012 código 2713", nullptr, ""},
        Case{"mil trece", ES, {}, "1000 13", nullptr, ""},
        // A level's hundreds after its thousands, as "three thousand five hundred".
        Case{"mantenga nueve mil quinientos pies", ES, {}, "mantenga 9500 pies", nullptr, ""},
        Case{"ascienda a mil doscientos pies", ES, {}, "ascienda a 1200 pies", nullptr, ""},
        Case{"quinientos pies", ES, {}, "quinientos pies", "", ""},
        Case{"tres mil pies", ES, {}, "3000 pies", nullptr, ""}));

// ICAO's spellings of the digits; its "too" only beside another figure.
INSTANTIATE_TEST_SUITE_P(
    IcaoDigitWords, Normalise,
    ::testing::Values(
        Case{"squawk too seven wun tree", EN, {}, "squawk 2713",
             "too>2:Number | seven>7:Number | wun>1:Number | tree>3:Number", ""},
        Case{"QNH wun zero wun tree", EN, {}, "qnh 1013", nullptr, ""},
        Case{"QNH niner niner ait", EN, {}, "qnh 998", nullptr, ""},
        Case{"fower thousand", EN, {}, "4000", nullptr, ""},
        Case{"climb too thousand", EN, {}, "climb 2000", nullptr, ""},
        Case{"we are too high", EN, {}, "we are too high", "", ""},
        Case{"me too", EN, {}, "me too", "", ""}));

INSTANTIATE_TEST_SUITE_P(
    Runways, Normalise,
    ::testing::Values(
        Case{"runway two seven left", EN, vocab({"09R", "27L"}), "runway 27L",
             "two>2:Number | seven>7:Number | 27 left>27L:RunwaySide", ""},
        Case{"runway niner", EN, vocab({"09", "27"}), "runway 09", "niner>9:Number | 9>09:Runway", ""},
        Case{"runway two seven", EN, vocab({"27L", "27R"}), "runway 27", nullptr, "27"},
        Case{"runway two seven", EN, vocab({"27L"}), "runway 27L", "two>2:Number | seven>7:Number | 27>27L:Runway",
             ""},
        Case{"runway one two three", EN, vocab({"09"}), "runway 123", nullptr, ""},
        Case{"pista dos siete derecha", ES, vocab({"09L", "27R"}), "pista 27R", "27 derecha>27R:RunwaySide", ""},
        Case{"RWY 9l", EN, vocab({"09L"}), "rwy 09L", "9l>09L:Runway", ""},
        Case{"runway 36left", EN, {}, "runway 36left", "", "36left"},
        Case{"runway 09 and runway 27x", EN, {}, "runway 09 and runway 27x", "", "09"}));

INSTANTIATE_TEST_SUITE_P(
    Taxiways, Normalise,
    ::testing::Values(
        Case{"via alfa one", EN, vocab({}, {"A1"}), "via A1", "alfa>A:Letter | one>1:Number", ""},
        Case{"via echo", EN, vocab({}, {"B"}), "via E", nullptr, "E"},
        Case{"via the", EN, vocab({}, {"B"}), "via the", "", ""},
        Case{"taxi via k2", EN, vocab({}, {"K2"}), "taxi via K2", "k2>K2:Taxiway", ""},
        Case{"por calle bravo", ES, vocab({}, {"B"}), "por calle B", "bravo>B:Letter", ""},
        // No taxiway names: the word after via is tried as a frequency instead.
        Case{"via one two one decimal five", EN, vocab({}, {}, {121500}), "via 121.500", nullptr, ""}));

INSTANTIATE_TEST_SUITE_P(
    Spanish, Normalise,
    ::testing::Values(
        Case{"ciento veinte", ES, {}, "120", "veinte>20:Number | ciento 20>120:Number", ""},
        Case{"cien", ES, {}, "100", "cien>100:Number", ""},
        Case{"cien, uno", ES, {}, "cien 1", "", ""},
        Case{"treinta y cinco", ES, {}, "35", "treinta y cinco>35:Number", ""},
        Case{"cuarenta y cinco", ES, {}, "40 y 5", "cuarenta>40:Number", ""},
        Case{"uno dos tres", ES, {}, "123", "", ""},
        Case{"veintiuno treinta", ES, {}, "2130", "veintiuno>21:Number | treinta>30:Number", ""},
        Case{"uno dos tres", EN, {}, "123", "uno>1:Number | dos>2:Number | tres>3:Number", ""}));

TEST(NormaliseParts, WholeWordsAndReplacement) {
  using normalise::is_whole_word;
  using normalise::replace_whole_word;
  EXPECT_TRUE(is_whole_word("a dos b", 2, 3));
  EXPECT_FALSE(is_whole_word("ados b", 1, 3));
  EXPECT_FALSE(is_whole_word("dosé", 0, 3));      // a letter outside ASCII is alphanumeric
  EXPECT_TRUE(is_whole_word("dos-", 0, 3));
  EXPECT_FALSE(is_whole_word("dos", 2, 5));       // beyond the text
  EXPECT_EQ(replace_whole_word("dos dosdos dos", "dos", "2"), " 2  dos 2   2 ");
  // An occurrence right where the previous ended sees nothing before it.
  EXPECT_EQ(replace_whole_word("dosdos", "dos", "2"), "dos 2 ");
  EXPECT_EQ(replace_whole_word("xdos", "dos", "2"), "xdos");
}

TEST(NormaliseParts, RunwaysAndFrequencies) {
  using normalise::find_runway;
  using normalise::unique_known_frequency;
  const Vocabulary v = vocab({"04", "09L", "09R", "22", "27"});
  EXPECT_EQ(find_runway(v, "4"), "04");
  EXPECT_EQ(find_runway(v, " 27 "), "27");
  EXPECT_EQ(find_runway(v, "09"), std::nullopt);  // 09L and 09R: ambiguous
  EXPECT_EQ(find_runway(vocab({"9", "27"}), "09"), "9");
  EXPECT_EQ(find_runway(v, "13"), std::nullopt);
  EXPECT_EQ(normalise::pad_single_digit("9L"), "09L");
  EXPECT_EQ(normalise::pad_single_digit("27"), "27");
  EXPECT_EQ(normalise::strip_leading_zero("09"), "9");
  EXPECT_EQ(normalise::strip_leading_zero("0L"), "0L");

  const Vocabulary f = vocab({}, {}, {118100, 118700, 121500});
  EXPECT_EQ(unique_known_frequency(f, 118.15), 118100u);  // exactly 50 kHz away
  EXPECT_EQ(unique_known_frequency(f, 118.4), std::nullopt);
  EXPECT_EQ(unique_known_frequency(f, std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(unique_known_frequency(f, -1.0), std::nullopt);
  EXPECT_EQ(unique_known_frequency(f, 1e300), std::nullopt);
}

TEST(NormaliseParts, LetterOfWord) {
  EXPECT_EQ(normalise::letter_of_word("  ZULU "), 'Z');
  EXPECT_EQ(normalise::letter_of_word("noviembre"), 'N');
  EXPECT_EQ(normalise::letter_of_word("x ray"), 'X');
  EXPECT_EQ(normalise::letter_of_word("zulus"), std::nullopt);
}

TEST(NormaliseParts, InvalidUtf8NeverBreaks) {
  const std::string garbage = "\xff\xfe runway \xc3 two\x80 seven";
  const auto r = normalise_transcript(garbage, EN, vocab({"27"}));
  EXPECT_EQ(r.text, "\xEF\xBF\xBD\xEF\xBF\xBD runway \xEF\xBF\xBD two\xEF\xBF\xBD 7");
}

// ---- hints and facility words ----

TEST(Hints, EmptyVocabularyGivesAlphabetAndNumberWords) {
  const auto hints = normalise::vocabulary_hints({});
  ASSERT_EQ(hints.size(), 31u);
  EXPECT_EQ(hints.front(), "alfa");
  EXPECT_EQ(hints[25], "zulu");
  EXPECT_THAT(std::vector<std::string>(hints.begin() + 26, hints.end()),
              ElementsAre("niner", "tree", "fife", "decimal", "point"));
}

TEST(Hints, CallsignSetsAndAdjacentRepeats) {
  Vocabulary v;
  v.callsign = "LV-ABC";
  v.runways = {"09", "27"};
  v.taxiways = {"09", "A", "SADF"};
  v.aerodromes_in_range = {"SADF", "San Fernando"};
  const auto hints = normalise::vocabulary_hints(v);
  EXPECT_THAT(std::vector<std::string>(hints.begin(), hints.begin() + 8),
              ElementsAre("LV-ABC", "Lima Victor Alfa Bravo Charlie", "09", "27", "09", "A", "SADF", "San Fernando"));
  EXPECT_EQ(hints.size(), 8u + 31u);  // the second SADF stood next to the first

  // Repeats that stand next to each other collapse; the alphabet follows "alfa".
  Vocabulary w;
  w.aerodromes_in_range = {"alfa"};
  const auto h2 = normalise::vocabulary_hints(w);
  EXPECT_EQ(h2.size(), 31u);
}

TEST(Hints, SpokenCallsign) {
  EXPECT_EQ(normalise::spoken_callsign("N123"), "November One Two Tree");
  EXPECT_EQ(normalise::spoken_callsign("lv-abc"), "Lima Victor Alfa Bravo Charlie");
  EXPECT_EQ(normalise::spoken_callsign("x9"), "Xray Niner");
  EXPECT_EQ(normalise::spoken_callsign("ñ-é "), std::nullopt);
  Vocabulary v;
  v.callsign = "--";
  EXPECT_EQ(normalise::vocabulary_hints(v).front(), "--");
  EXPECT_EQ(normalise::vocabulary_hints(v).size(), 32u);
}

TEST(Facility, Words) {
  struct Row {
    const char* text;
    std::optional<std::string_view> facility;
  };
  const std::vector<Row> rows{
      {"TWR", "tower"},          {"Torre", "tower"},        {"TORRE", "tower"},       {"Información", "atis"},
      {"INFORMACIÓN", "atis"},   {"approaches", "approach"}, {"torre de control", "tower"}, {" tower", "tower"},
      {"favor", "navaid"},       {"gratis", "atis"},        {"ground tower", "ground"}, {"tower ground", "ground"},
      {"centre", std::nullopt},  {"radar", std::nullopt},   {"control", std::nullopt}, {"", std::nullopt},
      {"Salida", "departure"},   {"CTAF", "unicom"},        {"clearance", "delivery"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(normalise::facility_of_word(row.text), row.facility) << row.text;
  }
}

}  // namespace
}  // namespace avrel::stt
