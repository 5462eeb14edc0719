/*
 * Turns free text, such as an instructor might type, into words a voice can say, and compares the
 * results exactly. The tests begin with the splitting into word and separator tokens, go on to
 * whole sentences through speakable_text and for_synthesis, and end with the helpers for single
 * words. Those helpers return an optional, where nullopt means that the word has no such
 * expansion. The cases share no state, so each row can be read and changed alone.
 */
#include <avrel/phraseology/spoken.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "languages.hpp"

namespace avrel::phraseology {
namespace {

using test_languages::EN;
using test_languages::ES;

TEST(SpokenTokens, WordsKeepSingleInnerHyphensAndDots) {
  using spoken::Token;
  // A dot or hyphen stays in a word only when it is single and has word characters on both sides.
  // So "118.100" and "e.g" stay whole, the dot after "27L" joins the separator, and the double
  // hyphen splits "e.g--x". The tokens joined together give the input back, spaces included.
  EXPECT_EQ(spoken::tokens("on 118.100, LV-ABC 27L. e.g--x"),
            (std::vector<Token>{{"on", true},   {" ", false},     {"118.100", true}, {", ", false},
                                {"LV-ABC", true}, {" ", false},   {"27L", true},     {". ", false},
                                {"e.g", true},  {"--", false},    {"x", true}}));
  // Characters outside ASCII count as parts of a word, so neither the ñ nor the superscript digit
  // causes a split.
  EXPECT_EQ(spoken::tokens("señor ²3"),
            (std::vector<Token>{{"señor", true}, {" ", false}, {"²3", true}}));
  EXPECT_TRUE(spoken::tokens("").empty());
  EXPECT_EQ(spoken::tokens(" .- "), (std::vector<Token>{{" .- ", false}}));
}

TEST(SpeakableText, InstructorFreeText) {
  struct Case {
    std::string_view text;
    Language language;
    std::string expected;
  };
  // Context decides how a number is read. "runway in use 27" is spoken digit by digit, but "runway
  // is now in use 27" keeps its digits; in "frequency runway 270" the nearer word, runway, wins. A
  // frequency needs enough decimals: 118.100 drops its closing zeros and reads "one one eight
  // decimal one", 118.025 keeps all three, and 118.1 reads only "118 point one". FL takes at most
  // three digits, so FL3500 is spelled out.
  const std::vector<Case> cases = {
      {"Set QNH 1013 and expect runway 27L.", EN, "Set Q N H one zero one three and expect runway two seven left."},
      {"Contact tower on 118.100, then squawk 7700", EN,
       "Contact tower on one one eight decimal one, then squawk seven seven zero zero"},
      {"heading 090", EN, "heading zero niner zero"},
      {"rumbo 090", ES, "rumbo cero nueve cero"},
      {"runway is now in use 27", EN, "runway is now in use 27"},
      {"runway in use 27", EN, "runway in use two seven"},
      {"runway frequency 270", EN, "runway frequency 270"},
      {"frequency runway 270", EN, "frequency runway two seven zero"},
      {"taxiway A", EN, "taxiway Alfa"},
      {"taxiway B2", EN, "taxiway Bravo"},
      {"taxiway 2 now", EN, "taxiway  now"},
      {"taxiway AB2", EN, "taxiway Alfa Bravo Two"},
      {"taxiway b2", EN, "taxiway b2"},
      {"ATIS", EN, "ATIS"},
      {"ATIS", ES, "atis"},
      {"ils and 5 Kt", EN, "ils and 5 Kt"},
      {"FL", EN, "FL"},
      {"FL", ES, "nivel de vuelo"},
      {"FL350 fl80", EN, "flight level three five zero flight level zero eight zero"},
      {"FL3500", EN, "Foxtrot Lima Three Five Zero Zero"},
      {"100.50", EN, "100 point five zero"},
      {"118.1234", EN, "118 point one two three four"},
      {"118.1", EN, "118 point one"},
      {"2.5 miles", ES, "2 coma cinco miles"},
      {"121.500 and 122.80", EN, "one two one decimal five and one two two decimal eight"},
      {"118.025", EN, "one one eight decimal zero two five"},
      {"e-mail A-B ABCDEFGH", EN, "e-mail A-B ABCDEFGH"},
      {"LV-ABC and N123AB", EN, "Lima Victor Alfa Bravo Charlie and November One Two Three Alfa Bravo"},
      {"27L", EN, "Two Seven Lima"},
      {"pista 09C", ES, "pista cero nueve central"},
      {"runway 09C", EN, "runway zero niner centre"},
      {"a B738, P28A and sr22", EN, "a Boeing seven three eight, Piper two eight and Cirrus two two"},
      {"1013hPa 25kt 3000ft 12NM", ES, "1013 hectopascales 25 nudos 3000 pies 12 millas náuticas"},
      {"SID STAR MAYDAY", EN, "SID STAR MAYDAY"},
      {"", EN, ""},
      {" ,;  !", EN, " ,;  !"},
      // An upper-case word is spelled, yet still sets the context for the next.
      {"RUNWAY 27", EN, "Romeo Uniform November Whiskey Alfa Yankee two seven"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spoken::speakable_text(c.text, c.language), c.expected) << c.text;
  }
}

// for_synthesis changes less than speakable_text: here 1013 and 27 keep their digits even after
// QNH and ATIS, and the English sentence comes back unchanged.
TEST(SpeakableText, ForSynthesis) {
  EXPECT_EQ(spoken::for_synthesis("QNH 1013 hPa, viento 25kt", ES), "cu ene hache 1013 hectopascales, viento 25 nudos");
  EXPECT_EQ(spoken::for_synthesis("QNH 1013 hPa, viento 25kt", EN), "QNH 1013 hPa, viento 25kt");
  // Only the upper-case FL350 is expanded here, whereas speakable_text also takes "fl80".
  EXPECT_EQ(spoken::for_synthesis("ascienda FL350, no fl350; ATIS 27", ES),
            "ascienda nivel de vuelo tres cinco cero, no fl350; atis 27");
  EXPECT_EQ(spoken::for_synthesis("", ES), "");
  EXPECT_EQ(spoken::expand_abbreviation("TORA", EN), "T O R A");
  EXPECT_EQ(spoken::expand_abbreviation("ATIS", EN), std::nullopt);
  // Abbreviations match by exact case: "kt" is a unit, "Kt" is not.
  EXPECT_EQ(spoken::expand_abbreviation("kt", EN), "knots");
  EXPECT_EQ(spoken::expand_abbreviation("Kt", EN), std::nullopt);
  // Short levels are padded to three digits, so 3 reads as 003, and the prefix may be in either
  // case. With no digits, or with a letter among them, there is no flight level.
  EXPECT_EQ(spoken::flight_level_word("fl3", EN), "flight level zero zero three");
  EXPECT_EQ(spoken::flight_level_word("FL", EN), std::nullopt);
  EXPECT_EQ(spoken::flight_level_word("FLX10", EN), std::nullopt);
}

}  // namespace
}  // namespace avrel::phraseology
