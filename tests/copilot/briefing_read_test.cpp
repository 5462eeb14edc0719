// Reading the pilot's spoken takeoff briefing: the figures, runway, heading,
// sides and tower frequency it gives, sentence by sentence, in both languages.

#include <avrel/copilot/briefing_lines.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avrel::copilot::briefing {
namespace {

using Opt = std::optional<double>;

// The fields after the text follow the order of the table's columns. An empty value is a claim
// too: the parser must not find that figure in the text.
struct FigureCase {
  const char* text;
  Opt vr, vx, vy, v1, climb, flaps, heading, turnback;
};

TEST(PilotBriefingReading, FiguresFirstSaidWinWithinTheirRanges) {
  // The first usable number wins: "rotate at fifty five. Rotate at sixty." gives 55, while in "vr
  // 15 then 55" the 15 is out of range and passed over. A comma right after "Vr" cuts the search
  // off. A number also needs the right context: 700 feet is a turnback height beside "turn back"
  // but not beside "land ahead", and the 180 in "turn back 180" is not taken for the height.
  const std::vector<FigureCase> cases = {
      {"vr 55, vy 74, flaps up at 300 feet", 55, {}, 74, {}, {}, 300, {}, {}},
      {"pista 23, rotamos a 55, mejor tasa 74", 55, {}, 74, {}, {}, {}, {}, {}},
      {"rotate at fifty five. Rotate at sixty.", 55, {}, {}, {}, {}, {}, {}, {}},
      {"Vr, 55", {}, {}, {}, {}, {}, {}, {}, {}},
      {"vr 15 then 55", 55, {}, {}, {}, {}, {}, {}, {}},
      {"best angle 62 best rate 74", {}, 62, 74, {}, {}, {}, {}, {}},
      {"mejor angulo sesenta y dos, v uno noventa", {}, 62, {}, 90, {}, {}, {}, {}},
      {"v one 90", {}, {}, {}, 90, {}, {}, {}, {}},
      {"climbing at 200 feet", {}, {}, {}, {}, {}, {}, {}, {}},
      {"climb at 75 knots", {}, {}, {}, {}, 75, {}, {}, {}},
      {"ascenso a 80 nudos", {}, {}, {}, {}, 80, {}, {}, {}},
      {"subimos los flaps a quinientos pies", {}, {}, {}, {}, {}, 500, {}, {}},
      {"flaps up at 50 feet", {}, {}, {}, {}, {}, {}, {}, {}},
      {"runway heading 160 then heading 200", {}, {}, {}, {}, {}, {}, 160, {}},
      {"rumbo tres cuatro cero", {}, {}, {}, {}, {}, {}, 340, {}},
      {"turn back 180 at 700 feet", {}, {}, {}, {}, {}, {}, {}, 700},
      {"arriba de 800 pies volvemos a la pista", {}, {}, {}, {}, {}, {}, {}, 800},
      {"at 700 feet we land ahead", {}, {}, {}, {}, {}, {}, {}, {}},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.text);
    // All eight figures are compared for each text, so a number that ends up in a second field
    // fails as well.
    const ParsedBriefing p = parse_pilot_briefing(c.text);
    EXPECT_EQ(p.vr, c.vr);
    EXPECT_EQ(p.vx, c.vx);
    EXPECT_EQ(p.vy, c.vy);
    EXPECT_EQ(p.v1, c.v1);
    EXPECT_EQ(p.climb_speed, c.climb);
    EXPECT_EQ(p.flap_height, c.flaps);
    EXPECT_EQ(p.heading, c.heading);
    EXPECT_EQ(p.turnback_height, c.turnback);
  }
}

TEST(PilotBriefingReading, RunwaysAndTowerFrequencies) {
  struct Case {
    const char* text;
    std::optional<std::string> runway;
    std::optional<std::uint32_t> tower;
  };
  // Runways come out as two digits with a side letter, so "9 left" becomes 09L, and 40 is refused
  // because runway numbers end at 36. Frequencies come out in kHz: "118 point 7" gives 118700 and
  // a bare 118 gives 118000. Unlike the rotation speed, the tower frequency may follow a comma.
  // Neither 140 nor 99 is accepted as a tower frequency.
  const std::vector<Case> cases = {
      {"runway 9 left", "09L", {}},
      {"runway 27", "27", {}},
      {"runway 9.5", {}, {}},
      {"departing runway 16L", "16L", {}},
      {"cabecera dos tres", "23", {}},
      {"pista 13 derecha", "13R", {}},
      {"pista 36 centro", "36C", {}},
      {"runway 40", {}, {}},
      {"tower 118.1", {}, 118100},
      {"tower 118 point 7", {}, 118700},
      {"tower 121 decimal 75", {}, 121750},
      // The digits after the point are read as said: a leading zero stays.
      {"tower one one eight decimal zero five", {}, 118050},
      {"tower 118 point 05", {}, 118050},
      {"tower one one eight point zero two five", {}, 118025},
      {"torre ciento veinte coma siete", {}, 120700},
      {"torre uno uno nueve coma nueve", {}, 119900},
      {"tower, 119.9", {}, 119900},
      {"tower 118", {}, 118000},
      {"tower 140 and 99", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedBriefing p = parse_pilot_briefing(c.text);
    EXPECT_EQ(p.runway, c.runway);
    EXPECT_EQ(p.tower_khz, c.tower);
  }
}

TEST(PilotBriefingReading, SidesDirectionsAndEngineFailureSentences) {
  // The turn after takeoff and the turn after an engine failure are kept apart, so a side said for
  // one must not show up in the other.
  struct Case {
    const char* text;
    bool straight_out;
    bool either;
    std::uint8_t turn;
    std::uint8_t failure;
    std::optional<std::string> runway;
  };
  // Naming both sides sets either and leaves the failure side unsaid. When two engine failure
  // sentences disagree, the first one counts. Going straight out and turning later can both be
  // read from one briefing, while "left traffic" mentions a side without a turn and gives nothing.
  const std::vector<Case> cases = {
      {"engine failure below 45 we land ahead, turn left or right", false, true, SIDE_NOT_SAID, SIDE_NOT_SAID, {}},
      {"if the engine fails we turn left", false, false, SIDE_NOT_SAID, SIDE_LEFT, {}},
      {"falla de motor, viramos a la derecha. Falla de motor, viramos a la izquierda", false, false, SIDE_NOT_SAID,
       SIDE_RIGHT, {}},
      {"en emergencia a cualquier lado", false, true, SIDE_NOT_SAID, SIDE_NOT_SAID, {}},
      // A sentence with 45 or 180 is an engine-failure sentence: its runway and turn are not read.
      {"runway 27, turn left at 45", false, false, SIDE_NOT_SAID, SIDE_LEFT, {}},
      {"runway 27, turn left after takeoff", false, false, SIDE_LEFT, SIDE_NOT_SAID, "27"},
      // A heading of 180 or 045 is no engine failure: the departure is read.
      {"pista 27, viraje por izquierda rumbo uno ocho cero", false, false, SIDE_LEFT, SIDE_NOT_SAID, "27"},
      {"runway 27, turn right heading 045", false, false, SIDE_RIGHT, SIDE_NOT_SAID, "27"},
      {"salida recta. Viraje a la derecha", true, false, SIDE_RIGHT, SIDE_NOT_SAID, {}},
      {"seguimos recto", true, false, SIDE_NOT_SAID, SIDE_NOT_SAID, {}},
      {"left traffic", false, false, SIDE_NOT_SAID, SIDE_NOT_SAID, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedBriefing p = parse_pilot_briefing(c.text);
    EXPECT_EQ(p.straight_out, c.straight_out);
    EXPECT_EQ(p.either_side, c.either);
    EXPECT_EQ(p.turn_direction, c.turn);
    EXPECT_EQ(p.failure_side, c.failure);
    EXPECT_EQ(p.runway, c.runway);
  }
  // Nor is it the turn back named without its height.
  const auto heading_only = parse_pilot_briefing("viraje por izquierda rumbo uno ocho cero");
  EXPECT_FALSE(mentions(heading_only.mentioned, BriefingItem::turnback));
  EXPECT_FALSE(mentions(heading_only.mentioned, BriefingItem::below_turnback));
  // The number is not lost: the same 180 is read as the heading.
  EXPECT_EQ(heading_only.heading, std::optional<double>(180.0));
  // Here 180 belongs to the turn back, which counts as mentioned although no height was given with
  // it.
  EXPECT_TRUE(mentions(parse_pilot_briefing("below 45 land ahead, above it turn back 180").mentioned, BriefingItem::turnback));
}

TEST(PilotBriefingReading, NothingSaidGivesNothing) {
  // The fourth text is not valid UTF-8 and must be passed over like any text without content.
  // Comparing with an empty result also shows that no item is marked as mentioned.
  for (const char* text : {"", "   ", "...", "\xff\xfe", "hola che"}) {
    EXPECT_EQ(parse_pilot_briefing(text), ParsedBriefing{}) << text;
  }
  const ParsedBriefing climb = parse_pilot_briefing("climbing at 200 feet");
  // The climb counts as mentioned although its number was not taken as a speed.
  EXPECT_TRUE(mentions(climb.mentioned, BriefingItem::climb));
}

TEST(PilotBriefingReading, TokenRunHelpers) {
  const auto run = spoken::tokens("rotate at 55, rotate 60. v one 90");
  // The result is the index just after each match, where a search for its number begins.
  // Punctuation takes an index too: the comma is token 3, so the second "rotate" is token 4 and
  // ends at 5.
  EXPECT_EQ(phrase_ends(run, "rotate"), (std::vector<std::size_t>{1, 5}));
  EXPECT_EQ(phrase_ends(run, "rotate at"), (std::vector<std::size_t>{2}));
  // A number token meets a phrase word of the same number, however it was said.
  EXPECT_EQ(phrase_ends(run, "v 1"), (std::vector<std::size_t>{9}));
  EXPECT_EQ(phrase_ends(run, "v uno"), (std::vector<std::size_t>{9}));
  // An empty phrase matches nowhere, rather than at each position.
  EXPECT_TRUE(phrase_ends(run, "").empty());

  constexpr std::string_view rotate[] = {"rotate at", "rotate"};
  // The arguments after the phrases are the window and the lowest and highest value accepted. The
  // result holds the number and its token index.
  EXPECT_EQ(number_after_phrases(run, rotate, 5, 20, 300), (FoundNumber{55, 2}));
  constexpr std::string_view late[] = {"rotate"};
  // The comma after 55 ends the first rotate's search before 60; the second gives 60.
  const auto comma = spoken::tokens("rotate, 55 rotate 60");
  EXPECT_EQ(number_after_phrases(comma, late, 5, 20, 300), (FoundNumber{60, 4}));
  // Both 55 and 60 lie below the minimum of 100, so nothing is found.
  EXPECT_EQ(number_after_phrases(run, late, 5, 100, 300), std::nullopt);
  // The window counts tokens after the phrase.
  const auto distant = spoken::tokens("vr is about to be 55");
  constexpr std::string_view vr[] = {"vr"};
  // The 55 is the fifth token after "vr", just outside a window of 4.
  EXPECT_EQ(number_after_phrases(distant, vr, 4, 20, 300), std::nullopt);
  EXPECT_EQ(number_after_phrases(distant, vr, 5, 20, 300), (FoundNumber{55, 5}));

  // The text is lowercased, punctuation goes, and a decimal number keeps only its whole part. The
  // space at each end lets a search for " go " match whole words even at the edges.
  EXPECT_EQ(segment_text(spoken::tokens("Tower 118.5, runway 2.5. Go")), " tower 118 runway 2 go ");
  EXPECT_EQ(segment_text({}), "  ");
}

}  // namespace
}  // namespace avrel::copilot::briefing
