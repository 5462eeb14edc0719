// Read-back values and the slot readers built on them.

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/readback_values.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm;
using namespace avrel::llm::rules;
using rules_test::tokens;

// The number beside the designator counts the tokens taken from token 1 on: "two seven left" gives
// 27L and 3. Designators run from 1 to 36, and a leading zero stays as said, so "09" and "9" are
// different reads.
TEST(RulesReadback, RunwayDesignators) {
  struct Case {
    std::string_view text;
    // Needed for one-word numbers such as "veintisiete"; "dos siete izquierda" reads without it.
    bool spanish;
    std::optional<RunwayRead> read;  // read at token 1, after the runway word
  };
  const Case cases[] = {
      {"pista 27l", false, RunwayRead{"27L", 1}},
      {"runway two seven left", false, RunwayRead{"27L", 3}},
      {"runway 27 left", false, RunwayRead{"27L", 2}},
      {"runway 27 l", false, RunwayRead{"27", 1}},       // a lone letter is no side word
      {"runway 27c left", false, RunwayRead{"27C", 1}},  // a suffix ends the read
      {"runway zero nine", false, RunwayRead{"09", 2}},
      {"runway 9", false, RunwayRead{"9", 1}},
      {"runway 09", false, RunwayRead{"09", 1}},
      {"runway 37", false, std::nullopt},
      {"runway 0", false, std::nullopt},
      {"runway three seven", false, std::nullopt},
      {"runway 127", false, std::nullopt},
      {"pista veintisiete derecha", true, RunwayRead{"27R", 2}},
      {"pista veintisiete derecha", false, std::nullopt},
      {"pista dos siete izquierda", false, RunwayRead{"27L", 3}},
      {"pista uno", false, RunwayRead{"1", 1}},
      {"runway", false, std::nullopt},
      {"runway l", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_runway(tokens(c.text), 1, c.spanish), c.read) << c.text;
  }
}

TEST(RulesReadback, SquawkCodesAndQnhValues) {
  struct Case {
    std::string_view text;
    // Four digits from 0 to 7, as one token or as four digit words, kept as the decimal number
    // they spell: "0012" gives 12. The word before is not checked, so "qnh 1013" reads as a squawk
    // too.
    std::optional<CodeRead> squawk;  // read at token 1
    // Whole numbers only, with 1100 still in range and 899 not. The twenty-figure row exceeds 64
    // bits and must give nothing rather than wrap into range.
    std::optional<CodeRead> qnh;     // read at token 1
  };
  const Case cases[] = {
      {"squawk 7700", CodeRead{7700, 1}, std::nullopt},
      {"squawk siete siete cero cero", CodeRead{7700, 4}, std::nullopt},
      {"squawk 0012", CodeRead{12, 1}, std::nullopt},
      {"squawk 7800", std::nullopt, std::nullopt},
      {"squawk seven seven", std::nullopt, std::nullopt},
      {"squawk 7 7 0 0", std::nullopt, std::nullopt},
      {"squawk seven seven eight zero", std::nullopt, std::nullopt},
      {"qnh 1013", CodeRead{1013, 1}, CodeRead{1013, 1}},
      {"qnh one zero one three", CodeRead{1013, 4}, CodeRead{1013, 4}},
      {"qnh nine nine eight", std::nullopt, CodeRead{998, 3}},
      {"qnh 29.92", std::nullopt, std::nullopt},
      {"qnh 1013.2", std::nullopt, std::nullopt},
      {"qnh 899", std::nullopt, std::nullopt},
      {"qnh 1100", CodeRead{1100, 1}, CodeRead{1100, 1}},
      {"qnh 99999999999999999999", std::nullopt, std::nullopt},
      {"qnh", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_squawk_code(tokens(c.text), 1), c.squawk) << c.text;
    EXPECT_EQ(read_qnh_value(tokens(c.text), 1), c.qnh) << c.text;
  }
  // The count covers the value, an optional "de" or "el" and the QNH word itself, so "1013 de qnh"
  // takes 3 tokens. The outer parentheses stop the preprocessor from splitting CodeRead{1013, 2}
  // at its comma.
  EXPECT_EQ(read_value_before_qnh(tokens("1013 qnh"), 0), (CodeRead{1013, 2}));
  EXPECT_EQ(read_value_before_qnh(tokens("1013 de qnh"), 0), (CodeRead{1013, 3}));
  EXPECT_EQ(read_value_before_qnh(tokens("1013 el qnh"), 0), (CodeRead{1013, 3}));
  EXPECT_FALSE(read_value_before_qnh(tokens("1013 hectopascales"), 0));
  EXPECT_FALSE(read_value_before_qnh(tokens("1013 su qnh"), 0));
  EXPECT_FALSE(read_value_before_qnh(tokens("800 qnh"), 0));
}

TEST(RulesReadback, ElementsInTheOrderSaid) {
  using Elements = std::vector<ReadbackElement>;
  struct Case {
    std::string_view text;
    // No item at all gives nullopt, not an empty list. So does "climb to level 50 runway 27": the
    // level refuses the whole read-back although the runway is readable.
    std::optional<Elements> elements;
  };
  // Each item takes its words with it, so "hold short runway two seven" gives a HoldShort and no
  // Runway beside it.
  const Case cases[] = {
      {"hold short runway two seven", Elements{element::HoldShort{"27"}}},
      {"runway 27 squawk 4521 qnh 1013", Elements{element::Runway{"27"}, element::Squawk{4521}, element::QnhHpa{1013}}},
      {"mantengo fuera de pista 09 transponder 7000 1015 de qnh n172sp",
       Elements{element::HoldShort{"09"}, element::Squawk{7000}, element::QnhHpa{1015}}},
      {"climb to level 50 runway 27", std::nullopt},
      {"roger n172sp", std::nullopt},
      {"hold short bravo squawk 1200", Elements{element::Squawk{1200}}},  // no designator: falls through
      {"codigo uno dos cero cero pista 11", Elements{element::Squawk{1200}, element::Runway{"11"}}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readback_elements(tokens(c.text), false), c.elements) << c.text;
  }
}

// A figure of 500 or more no item takes is a level the reader cannot judge,
// but an airline's flight number is the callsign, not a read-back figure.
TEST(RulesReadback, TheCallsignsFlightNumberIsNoFigure) {
  using Elements = std::vector<ReadbackElement>;
  struct Case {
    std::string_view text;
    // Flight numbers compare by value: a spoken 0815 matches BAW815, and 815 matches BAW0815.
    std::string_view callsign;
    std::optional<Elements> elements;
  };
  // With ARG1234 the spoken 1234 is set aside and 4521 belongs to the squawk, so no loose figure
  // is left. In the 5500 row the flight number is set aside too, but 5500 remains and voids the
  // whole read-back.
  const Case cases[] = {
      {"runway 23 squawk 4521 aerolineas 1234", "ARG1234", Elements{element::Runway{"23"}, element::Squawk{4521}}},
      {"aerolineas 1234 pista 23 qnh 1013", "ARG1234", Elements{element::Runway{"23"}, element::QnhHpa{1013}}},
      {"runway 23 speedbird 0815", "BAW815", Elements{element::Runway{"23"}}},
      {"runway 23 speedbird 815", "BAW0815", Elements{element::Runway{"23"}}},
      {"runway 23 5500 aerolineas 1234", "ARG1234", std::nullopt},  // a level beside the callsign
      {"runway 23 aerolineas 1235", "ARG1234", std::nullopt},        // not this aircraft's number
      {"runway 23 aerolineas 1234", "", std::nullopt},               // no callsign known
      {"runway 23 1234", "LV-ABC", std::nullopt},                   // no flight number to compare
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readback_elements(tokens(c.text), false, c.callsign), c.elements) << c.text << " / " << c.callsign;
  }
  // The same phrase through the whole classifier: this result needs the callsign to reach the
  // element reading, or the loose 1234 would refuse the read-back.
  EXPECT_EQ(classify_fast_path("runway 23 squawk 4521 aerolineas 1234", false, "ARG1234"),
            Intent(Readback{rules_test::text("ARG1234"), {element::Runway{"23"}, element::Squawk{4521}}}));
}

TEST(RulesSlots, RunwayRadialAndAltitudeReaders) {
  EXPECT_EQ(runway_slot(tokens("pista libre runway 27"), false), rules_test::text("27"));
  EXPECT_EQ(runway_slot(tokens("aterrizando pista veintinueve"), true), rules_test::text("29"));
  EXPECT_FALSE(runway_slot(tokens("aterrizando pista veintinueve"), false));
  EXPECT_FALSE(runway_slot(tokens("runway"), false));

  // The index is the token after the phrase: 3 is the "a" following "arribo", and the reader
  // passes over "a la" to reach 11.
  EXPECT_EQ(runway_after_phrase(std::nullopt, tokens("intenciones de arribo a la 11"), 3, false),
            rules_test::text("11"));
  EXPECT_EQ(runway_after_phrase(rules_test::text("29"), tokens("para arribo a la 11"), 2, false),
            rules_test::text("29"));
  EXPECT_FALSE(runway_after_phrase(std::nullopt, tokens("para arribo a la"), 2, false));

  struct Radial {
    std::string_view text;
    std::optional<std::uint16_t> radial;
  };
  // Values run from 1 to 360. Single figures join, "2 3 0" giving 230, while two digit words are
  // too few. A bad 000 before the word is not replaced by the 230 after it, and a figure followed
  // by "miles" is no radial.
  const Radial radials[] = {
      {"230 radial", 230},
      {"radial 045", 45},
      {"radial 2 3 0", 230},
      {"radial dos tres cero", 230},
      {"radial 400", std::nullopt},
      {"000 radial 230", std::nullopt},
      {"radial 5", 5},
      {"radial 5 miles out", std::nullopt},
      {"radial", std::nullopt},
      {"radial 360", 360},
      {"radial 0", std::nullopt},
      {"por el radial +45", 45},
      {"radial two four", std::nullopt},
      {"no radial here", std::nullopt},
      {"ninguno", std::nullopt},
  };
  for (const Radial& r : radials) {
    const OptU16 slot = radial_slot(tokens(r.text));
    EXPECT_EQ(slot.has_value(), r.radial.has_value()) << r.text;
    if (slot && r.radial) {
      EXPECT_EQ(slot->value, *r.radial) << r.text;
      // The F suffix matters: 0.9 as a double does not equal 0.9 as a float.
      EXPECT_EQ(slot->confidence, 0.9F);
    }
  }

  struct Altitude {
    std::string_view text;
    std::optional<std::int32_t> feet;
  };
  // After a level word the figure counts hundreds of feet, 045 giving 4500, but 700 is taken as
  // feet. A figure that does not fit is passed over, so "level 5 3500" gives 3500. In the row of
  // three, 99999999999 does not even fit 32 bits.
  const Altitude altitudes[] = {
      {"nivel 045", 4500},
      {"fl 120", 12000},
      {"3000", 3000},
      {"nivel 700", 700},
      {"5", std::nullopt},
      {"level 5 3500", 3500},
      {"60001 99999999999 50", std::nullopt},
      {"1013.25", std::nullopt},
      {"+2500", 2500},
  };
  for (const Altitude& a : altitudes) {
    const OptI32 slot = altitude_after(tokens(a.text), 0);
    EXPECT_EQ(slot.has_value(), a.feet.has_value()) << a.text;
    if (slot && a.feet) {
      EXPECT_EQ(slot->value, *a.feet) << a.text;
    }
  }
}

TEST(RulesSlots, PhrasePrimitivesAndTests) {
  static constexpr Phrase three[] = {"punto de espera"};
  EXPECT_FALSE(find_phrase_end(three, tokens("punto de")).found);
  const PhraseEnd end = find_phrase_end(three, tokens("al punto de espera"));
  EXPECT_TRUE(end.found);
  // The end is one past the last matched token: the phrase fills tokens 1 to 3.
  EXPECT_EQ(end.end, 4U);

  static constexpr LabelledPhrase rows[] = {{"a", "x"}, {"b", "y"}};
  // Row order decides, not the order spoken: "b" is said first, but the row for "a" stands first.
  EXPECT_EQ(category_by_phrase(tokens("b a"), rows), rules_test::text("x"));

  // These tokens carry no question mark, so it has to be found in the raw text; "que" marks a
  // question without one.
  EXPECT_TRUE(is_question("runway 27 left?", tokens("runway 27 left")));
  EXPECT_TRUE(is_question("que pista", tokens("que pista")));
  EXPECT_FALSE(is_question("runway 27 left", tokens("runway 27 left")));

  // With the flag on, "ready" and "listo" no longer count as requests; a word such as "solicito"
  // still does.
  EXPECT_TRUE(has_request_word(tokens("ready"), false));
  EXPECT_FALSE(has_request_word(tokens("ready listo"), true));
  EXPECT_TRUE(has_request_word(tokens("listo solicito"), true));

  struct Frequency {
    std::string_view text;
    bool mentions;
  };
  // A figure needs its decimal part and a value in the VHF voice band: 137.0 counts, 137 and 107.9
  // do not. The "de" alone separates the two tower rows.
  const Frequency frequencies[] = {
      {"118.3", true},
      {"1183", false},
      {"107.9", false},
      {"137", false},
      {"137.0", true},
      {"136.975", true},
      {"cambio a frecuencia", true},
      {"torre de ezeiza", true},
      {"torre ezeiza", false},
      {"1013.25", false},
  };
  for (const Frequency& f : frequencies) {
    EXPECT_EQ(mentions_frequency(tokens(f.text)), f.mentions) << f.text;
  }

  struct Ready {
    std::string_view text;
    bool ready;
  };
  // A promise such as "notifico" before the phrase cancels it, and so does taxiing. The read-back
  // "al punto de espera pista 23 vía bravo" has no taxi verb and must still be refused.
  const Ready readies[] = {
      {"en condiciones", true},
      {"notifico en condiciones", false},
      {"en condiciones para rodar", false},
      {"ready for departure runway 27", true},
      {"will report holding point", false},  // promise two tokens before
      {"holding point will", true},          // only the tokens before count
      {"listo para despegar", true},
      {"rodando al punto de espera", false},
      {"rodamos al punto de espera pista 23", false},
      // A Spanish taxi read-back, as recognised and as the instructor words it.
      {"rodamos al punto de espera pista 23 vía B A", false},
      {"al punto de espera pista 23 vía bravo", false},
      {"", false},
  };
  for (const Ready& r : readies) {
    EXPECT_EQ(says_ready_for_departure(tokens(r.text)), r.ready) << r.text;
  }
}

}  // namespace
