/*
 * Checks that letters, fix and procedure names, callsigns and aircraft types come out as the
 * expected spoken words, in English and Spanish. The tests mostly walk tables of input and
 * expected words, and stream the input into the failure message so that a failing row can be
 * found. The rows pin the choice between saying a text as a name and spelling it out. Lookups and
 * splitters answer text they refuse with nullopt, while spoken_callsign falls back to spelling.
 */
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/operators.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "languages.hpp"

namespace avrel::phraseology {
namespace {

using test_languages::EN;
using test_languages::ES;

// A fix is said as one word when trimming leaves five ASCII letters: ROSAR gives Rosar, but ROS is
// too short and ROSAR1 holds a digit, so both are spelled. Nothing asks whether the word can be
// pronounced, as jxqzw shows. Spelling drops signs that are neither ASCII letters nor digits, so
// ÉCHO begins at Charlie.
TEST(Alphabet, SpellingAndFixNames) {
  using namespace alphabet;
  struct Case {
    std::string_view text;
    Language language;
    std::string spelled;
    std::string fix;
  };
  const std::vector<Case> cases = {
      {"LV-ABC", EN, "Lima Victor Alfa Bravo Charlie", "Lima Victor Alfa Bravo Charlie"},
      {"N123", EN, "November One Two Three", "November One Two Three"},
      {"n123", ES, "November Uno Dos Tres", "November Uno Dos Tres"},
      {"9", EN, "Niner", "Niner"},
      {"9", ES, "Nueve", "Nueve"},
      {"ÉCHO", EN, "Charlie Hotel Oscar", "Charlie Hotel Oscar"},
      {"  ", EN, "", ""},
      {"", EN, "", ""},
      {" rosar ", EN, "Romeo Oscar Sierra Alfa Romeo", "Rosar"},
      {"ROSAR", EN, "Romeo Oscar Sierra Alfa Romeo", "Rosar"},
      {"ROS", EN, "Romeo Oscar Sierra", "Romeo Oscar Sierra"},
      {"ROSAR1", EN, "Romeo Oscar Sierra Alfa Romeo One", "Romeo Oscar Sierra Alfa Romeo One"},
      {"jxqzw", EN, "Juliett Xray Quebec Zulu Whiskey", "Jxqzw"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spell(c.text, c.language), c.spelled) << c.text;
    EXPECT_EQ(spoken_fix_name(c.text, c.language), c.fix) << c.text;
  }
  // Digits are skipped here, not spoken, and text without letters gives an empty string where
  // letter_word gives nullopt.
  EXPECT_EQ(spell_letters("B2"), "Bravo");
  EXPECT_EQ(spell_letters("12"), "");
  EXPECT_EQ(letter_word('q'), "Quebec");
  EXPECT_EQ(letter_word('1'), std::nullopt);
  // The first byte of a two-byte UTF-8 letter such as É. It is negative where char is signed, so
  // it must not reach a table index unconverted.
  EXPECT_EQ(letter_word('\xC3'), std::nullopt);
}

// The letters before the first digit are the stem. A five-letter stem is said as it stands; a
// shorter one is completed from the first five-letter fix that begins with it, so ROSA2B with
// DOKAM and ROSAR becomes Rosar Two Bravo. ROSARIO is longer than ROSAR and does not match it, so
// it is spelled.
TEST(Alphabet, ProcedureNames) {
  using alphabet::spoken_procedure_name;
  struct Case {
    std::string_view ident;
    // Order matters: ROSAS and ROSAR both complete ROSA, and the one listed first is spoken.
    std::vector<std::string> fixes;
    Language language;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ROSA2B", {"DOKAM", "ROSAR"}, EN, "Rosar Two Bravo"},
      {"ROSA2B", {"ROSAS", "ROSAR"}, EN, "Rosas Two Bravo"},
      {"rosar1a", {}, ES, "Rosar Uno Alfa"},
      {"ABC3", {}, EN, "Alfa Bravo Charlie Three"},
      {"12", {}, EN, "One Two"},
      {"ROSA1", {"ROSA1", "VOR", " rosar "}, EN, "Rosar One"},
      {"ROSA1", {"ROSA1", "VOR"}, EN, "Romeo Oscar Sierra Alfa One"},
      {"DOKAM", {}, EN, "Dokam"},
      {"ROSARIO1", {"ROSAR"}, EN, "Romeo Oscar Sierra Alfa Romeo India Oscar One"},
      {" vor-2 ", {}, EN, "Victor Oscar Romeo Two"},
      {"", {"ROSAR"}, EN, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spoken_procedure_name(c.ident, c.fixes, c.language), c.expected) << c.ident;
  }
}

TEST(Operators, TelephonyAndSplits) {
  using namespace operators;
  EXPECT_EQ(airline_telephony(" baw "), "Speedbird");
  EXPECT_EQ(airline_telephony("thy"), "Turkish");
  // RCH is spoken as Reach by spoken_callsign and classed as military, but it must stay out of the
  // airline lookup.
  EXPECT_EQ(airline_telephony("RCH"), std::nullopt);
  EXPECT_EQ(airline_telephony("BA"), std::nullopt);

  // The airline form takes up to four digits and then up to two letters, so 1234AB passes and
  // 12345 does not. The compact form also admits a fifth digit.
  EXPECT_EQ(split_airline_callsign(" AAL1234AB "), (SplitCallsign{"AAL", "1234AB"}));
  EXPECT_EQ(split_airline_callsign("AAL12345"), std::nullopt);
  EXPECT_EQ(split_compact_callsign("AAL12345"), (SplitCallsign{"AAL", "12345"}));
  for (const std::string_view bad : {"AAL12ABC", "AAL", "ÅAL12", "A1L12", "AAL12-A", ""}) {
    EXPECT_EQ(split_airline_callsign(bad), std::nullopt) << bad;
    EXPECT_EQ(split_compact_callsign(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(split_compact_callsign(" AAL12"), std::nullopt);  // compact text is not trimmed

  EXPECT_EQ(parse_callsign("Speedbird  12ab"), (ParsedCallsign{"Speedbird", "12ab"}));
  EXPECT_EQ(parse_callsign("Air  Canada\t301"), (ParsedCallsign{"Air Canada", "301"}));
  // Each row breaks one rule: no vowel (y does not count), a name of two letters, a number first,
  // a number in the middle, six digits, three suffix letters, a digit in the name, no number at
  // all.
  for (const std::string_view bad : {"Fly 123", "Ox 12", "123 Alpha", "Air 12 Ops", "Jet 123456", "Jet 12ABC",
                                     "Jet2 12", "Jet"}) {
    EXPECT_EQ(parse_callsign(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_callsign("Sam 1"), (ParsedCallsign{"Sam", "1"}));  // a table telephony needs no vowel rule

  EXPECT_EQ(spoken_airline_callsign("BAW12AB", EN), "Speedbird one two Alfa Bravo");
  EXPECT_EQ(spoken_airline_callsign("RCH123", EN), std::nullopt);
  EXPECT_EQ(spoken_airline_callsign("XYZ123", EN), std::nullopt);
}

TEST(Operators, SpokenCallsigns) {
  struct Case {
    std::string_view callsign;
    Language language;
    std::string expected;
  };
  // The case of the digit words tells which way was taken: "one two" follows a telephony name,
  // "One Two" belongs to spelling. AAL 123 gives Aal because the space makes AAL a name, not a
  // designator to look up; AAL123456 has too many digits for any split and is spelled.
  const std::vector<Case> cases = {
      {"BAW12AB", EN, "Speedbird one two Alfa Bravo"},
      {"baw12ab", EN, "Speedbird one two Alfa Bravo"},
      {"RCH101", EN, "Reach one zero one"},
      {"RCH123", EN, "Reach one two three"},
      {"KLM1234", EN, "KLM one two three four"},
      {"KLM1234", ES, "KLM uno dos tres cuatro"},
      {"ARG-1234", ES, "Argentina uno dos tres cuatro"},
      {"XYZ12", EN, "Xray Yankee Zulu One Two"},
      {"AAL123456", EN, "Alfa Alfa Lima One Two Three Four Five Six"},
      {"speedbird 12", EN, "Speedbird one two"},
      {"AAL 123", EN, "Aal one two three"},
      {"BAW 12ab", EN, "Baw one two Alfa Bravo"},
      {"Fly 123", EN, "Foxtrot Lima Yankee One Two Three"},
      {"Jet 12", EN, "Jet one two"},
      {"Ox 12", EN, "Oscar Xray One Two"},
      {"123 Alpha", EN, "One Two Three Alfa Lima Papa Hotel Alfa"},
      {"Air 12 Ops", EN, "Alfa India Romeo One Two Oscar Papa Sierra"},
      {"Aerolíneas Argentinas 1234", EN, "Aerolíneas Argentinas one two three four"},
      {"AEROLÍNEAS ARGENTINAS 1234", ES, "Aerolíneas Argentinas uno dos tres cuatro"},
      {"AIR CANADA 301", EN, "Air Canada three zero one"},
      {"AAL123 heavy", EN, "Alfa Alfa Lima One Two Three Hotel Echo Alfa Victor Yankee"},
      {"LV-ABC", EN, "Lima Victor Alfa Bravo Charlie"},
      {"N123AB", EN, "November One Two Three Alfa Bravo"},
      {"   ", EN, ""},
      {"---", EN, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(operators::spoken_callsign(c.callsign, c.language), c.expected) << c.callsign;
  }
}

// The kept words are made again on every change of the callsign or the
// language, and only then; an empty callsign first is a callsign like any.
TEST(Operators, KeptSpokenCallsignFollowsTheCallsignAndLanguage) {
  struct Step {
    std::string_view callsign;
    Language language;
    // Running total of rebuilds after this step, not a count for the step alone.
    std::size_t made;
  };
  // LV-ABC in Spanish is made third and again sixth, since only the latest pair is kept. LV-AB
  // after LV-ABD shows that a shorter callsign is not taken for the one it begins.
  const std::vector<Step> steps = {
      {"", EN, 1},       {"", EN, 1},       {"LV-ABC", EN, 2}, {"LV-ABC", EN, 2}, {"LV-ABC", ES, 3},
      {"LV-ABD", ES, 4}, {"LV-AB", ES, 5},  {"LV-ABC", ES, 6}, {"LV-ABC", EN, 7}, {"LV-ABC", EN, 7},
  };
  operators::KeptSpokenCallsign kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.callsign));
    EXPECT_EQ(kept.words(step.callsign, step.language), operators::spoken_callsign(step.callsign, step.language));
    EXPECT_EQ(kept.made(), step.made);
  }
}

TEST(Operators, ClassificationTypesAndAbbreviations) {
  using namespace operators;
  using K = CallsignKind;
  // Armyfly counts as military because the name is matched by its beginning, not as a whole word.
  // Jet 12 can be spoken as a telephony name, yet stays Other because Jet is no known airline.
  const std::vector<std::pair<std::string_view, K>> kinds = {
      {"AAL123", K::Airline},      {"Speedbird 12", K::Airline}, {"RCH123", K::Military},    {"Reach 12", K::Military},
      {"Air Force 1", K::Military}, {"Army 123", K::Military},   {"Armyfly 12", K::Military}, {"Coast Guard 1234", K::Military},
      {"Marine 1", K::Military},   {"Navy 5", K::Military},      {"LV-ABC", K::Other},       {"N123AB", K::Other},
      {"Fly 123", K::Other},       {"Jet 12", K::Other},         {"aal-123", K::Airline},    {"", K::Other},
  };
  for (const auto& [callsign, kind] : kinds) {
    EXPECT_EQ(classify_callsign(callsign), kind) << callsign;
  }
  for (const std::string_view airline : {"A320", " b738 ", "AT45", "E290", "A35K"}) {
    EXPECT_TRUE(is_airline_type(airline)) << airline;
  }
  for (const std::string_view other : {"C172", "PA34", "ZZZZ", ""}) {
    EXPECT_FALSE(is_airline_type(other)) << other;
  }
  const std::vector<std::tuple<std::string_view, Language, std::string>> types = {
      {"A320", EN, "Airbus three two zero"}, {"B77W", EN, "Boeing seven seven seven"},
      {"b738", ES, "Boeing siete tres siete"}, {"AT45", EN, "ATR four two"},
      {"E290", EN, "Embraer one niner zero"}, {"C172", EN, "Cessna"},
      {"BE58", ES, "Beechcraft"},             {"PC12", EN, "Papa Charlie One Two"},
  };
  for (const auto& [designator, language, expected] : types) {
    EXPECT_EQ(spoken_aircraft_type(designator, language), expected) << designator;
  }
  // The first sign and the last two are kept, hyphens not counted: LV-ABC leaves L, B and C.
  EXPECT_EQ(abbreviated_callsign("LV-ABC", EN), "Lima Bravo Charlie");
  EXPECT_EQ(abbreviated_callsign("N123AB", EN), "November Alfa Bravo");
  EXPECT_EQ(abbreviated_callsign("D1234", ES), "Delta Tres Cuatro");
  EXPECT_EQ(abbreviated_callsign("ab-c", EN), "Alfa Bravo Charlie");
  EXPECT_EQ(abbreviated_callsign("AB", EN), std::nullopt);
  // The é is dropped before counting, which leaves two signs, one short of the three needed.
  EXPECT_EQ(abbreviated_callsign("A-é-B", EN), std::nullopt);
}

}  // namespace
}  // namespace avrel::phraseology
