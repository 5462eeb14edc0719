// The instructor's word tests over the utterances pilots say, English and
// Spanish, and the ones that used to be misread: a memory phrase inside a
// longer word, a request word inside another word, 360 inside an altitude.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <avrel/copilot/instructor_words.hpp>

namespace {

namespace ins = avrel::copilot::instructor;
namespace coach = avrel::copilot::coach;
using avrel::copilot::coach::DrillKind;

// Splitting also folds: letters become lower case and accents go, so "Virá" turns into "vira".
// Other word tests can then compare against plain spellings. A comma between digits is kept as a
// decimal point, "2,5" becoming "2.5", but between letters it separates, and a full stop after a
// number is dropped.
TEST(InstructorWords, SplitWords) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"don't stop", {"don", "t", "stop"}},
      {"2,5 minutos por pierna", {"2.5", "minutos", "por", "pierna"}},
      {"Rumbo 270, ¿ALTITUD?", {"rumbo", "270", "altitud"}},
      {"  ", {}},
      {"a,b 3. 4", {"a", "b", "3", "4"}},
      {"Virá a la IZQUIERDA", {"vira", "a", "la", "izquierda"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ins::split_words(c.text), c.words) << c.text;
}

// A drill starts only when the sentence holds both a request ("let's", "hagamos", "practice") and
// the name of a manoeuvre. "una espera" alone is therefore no request, which keeps ordinary talk
// about a hold from starting one.
TEST(InstructorWords, DrillRequests) {
  struct Case {
    const char* text;
    std::optional<std::string> id;  // the manoeuvre id, none: no request
  };
  // With no side given the turn goes left, and naming both sides also gives left. The side shows
  // in the id: steep turns carry -left or -right, while turns around a point add a suffix only for
  // the right.
  const Case cases[] = {
      {"Let's do a steep turn", "steep-turn-left"},
      {"let's do a steep turn to the right", "steep-turn-right"},
      {"let's do steep turns left and right", "steep-turn-left"},
      {"steep turn to the right", std::nullopt},
      {"Hagamos una espera", "holding"},
      {"una espera", std::nullopt},
      {"Practice a procedure turn", "procedure-turn-left"},
      {"practice the 45/180", "procedure-turn-left"},
      {"Let's do turns around a point", "turns-around-a-point"},
      {"let's do turns around a point to the right", "turns-around-a-point-right"},
      {"hagamos un 360 por derecha", "orbit-right"},
      {"quiero practicar vuelo lento", "slow-flight"},
      {"empecemos con un viraje escarpado a la izquierda", "steep-turn-left"},
      {"vamos a hacer una inversión de rumbo", "course-reversal"},
      {"start straight and level", "straight-and-level"},
      {"let's try a holding, legs of one minute", "holding"},
      // A request word inside another word asks for nothing.
      {"what entry should I use for this holding?", std::nullopt},
      // 360 inside a number is an altitude, not an orbit.
      {"let's climb to 3600 feet", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto request = ins::drill_request(c.text);
    if (!c.id) {
      // Rows without an id end here, because the check below reads the request's fields and there
      // is none to read.
      EXPECT_FALSE(request) << c.text;
      continue;
    }
    ASSERT_TRUE(request) << c.text;
    // The id is built from the kind and the side together, so a wrong side fails this comparison
    // just as a wrong manoeuvre does.
    EXPECT_EQ(ins::drill_manoeuvre_id(request->kind, request->left), *c.id) << c.text;
  }
}

// Stopping takes more than the bare word "stop", which could refer to anything in the cockpit. A
// negation counts as well: "paremos la maniobra" stops the drill and "no paremos" does not.
TEST(InstructorWords, StopTheDrill) {
  for (const char* yes : {"stop the drill please", "Terminemos", "paremos la maniobra", "ok cancel the drill",
                          "basta de maniobra"}) {
    EXPECT_TRUE(ins::asks_to_stop_drill(yes)) << yes;
  }
  for (const char* no : {"stop", "end the hold", "no paremos"}) EXPECT_FALSE(ins::asks_to_stop_drill(no)) << no;
}

// Numbers are taken only when the sentence says what they count. "2 minutes" without a leg and
// "make it right" without a turn yield no request at all, not a request with empty fields, so the
// caller can tell the two apart.
TEST(InstructorWords, HoldNumbers) {
  struct Case {
    const char* text;
    std::optional<ins::HoldRequest> hold;
  };
  using S = ins::TurnSide;
  // Leg times are in seconds. A minute and a half is 60 + 30 = 90, half a minute is 30, and 2,5
  // minutes is 2.5 x 60 = 150. Laps must be whole and within a sensible range, so 1.5 and 300 are
  // both refused. Left and right in one sentence contradict each other and give no side.
  const Case cases[] = {
      {"legs of one minute and a half", ins::HoldRequest{90.0, std::nullopt, S::none}},
      {"tramos de 2 minutos, tres vueltas", ins::HoldRequest{120.0, 3, S::none}},
      {"right turns", ins::HoldRequest{std::nullopt, std::nullopt, S::right}},
      {"make it right", std::nullopt},
      {"legs of 90 seconds", ins::HoldRequest{90.0, std::nullopt, S::none}},
      {"2 minutes", std::nullopt},
      {"un minuto y medio por tramo", ins::HoldRequest{90.0, std::nullopt, S::none}},
      {"tres vueltas", ins::HoldRequest{std::nullopt, 3, S::none}},
      {"1.5 laps", std::nullopt},
      {"300 laps", std::nullopt},
      // Past any int: no count (and no overflowing cast on the way).
      {"44444444444444444 vueltas", std::nullopt},
      {"2,5 minutos por pierna", ins::HoldRequest{150.0, std::nullopt, S::none}},
      {"half a minute legs", ins::HoldRequest{30.0, std::nullopt, S::none}},
      {"left and right turns", std::nullopt},
  };
  // The parser takes words that are already split, so it relies on split_words having turned "2,5"
  // into "2.5" and removed the accents.
  for (const auto& c : cases) EXPECT_EQ(ins::parse_drill_numbers(ins::split_words(c.text)), c.hold) << c.text;
}

// The parameters are, in order, the bank in degrees, the time in seconds and the number of turns.
// Unlike the hold parser, this one returns a value in any case, with the fields left empty when
// nothing fits.
TEST(InstructorWords, DrillNumbersSaidWithTheRequest) {
  struct Case {
    const char* text;
    coach::DrillParams params;
  };
  // The word before a number decides its meaning. In "onto 060 degrees at 50 degrees" the first is
  // a heading and is passed over, and the second becomes the bank. "dos minutos" gives 2 x 60 =
  // 120 seconds.
  const Case cases[] = {
      {"let's do a steep turn left at 60 degrees", {60.0, std::nullopt, std::nullopt}},
      {"hagamos un viraje escarpado a la derecha con 50 grados", {50.0, std::nullopt, std::nullopt}},
      {"let's do two orbits", {std::nullopt, std::nullopt, 2U}},
      {"hagamos tres vueltas alrededor de un punto", {std::nullopt, std::nullopt, 3U}},
      {"slow flight for 90 seconds", {std::nullopt, 90.0, std::nullopt}},
      {"vuelo lento por dos minutos", {std::nullopt, 120.0, std::nullopt}},
      // A heading is no bank, nor is a number past any int a count.
      {"steep turn onto 270 degrees", {}},
      {"steep turn left onto heading 060 degrees", {}},
      {"viraje escarpado al rumbo 045 grados", {}},
      {"steep turn left onto 060 degrees at 50 degrees", {50.0, std::nullopt, std::nullopt}},
      {"44444444444444444 orbits", {}},
      {"1.5 orbits", {}},
      {"let's do a steep turn", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ins::parse_drill_params(ins::split_words(c.text)), c.params) << c.text;
}

// Matching ignores case and accents, but the note keeps the pilot's own spelling, as in "el
// avión". The note is cut from the original text and not from the folded words.
TEST(InstructorWords, RememberRequests) {
  struct Case {
    const char* text;
    std::optional<std::string> note;
  };
  // A "que" or "that" belonging to the memory phrase is dropped from the note. After a phrase that
  // is already complete, such as "Remember this," or "quiero que recuerdes", the word is part of
  // the note and stays. A phrase followed by nothing, or by punctuation alone, gives no note.
  const Case cases[] = {
      {"recordá que el avión consume 30 litros", "el avión consume 30 litros"},
      {"Remember that: the hangar closes at 8", "the hangar closes at 8"},
      {"remember this", std::nullopt},
      {"remember this: ,.", std::nullopt},
      {"remember this: the fuel cap is stiff", "the fuel cap is stiff"},
      {"Remember this, That the tanks leak", "That the tanks leak"},
      {"recorda esto en tu memoria: la pista 05 tiene baches", "la pista 05 tiene baches"},
      {"acordate de que el hangar cierra a las 8", "el hangar cierra a las 8"},
      {"quiero que recuerdes Que soy zurdo", "Que soy zurdo"},
      {"make a note of this. Oil at 6 quarts", "Oil at 6 quarts"},
      // A memory phrase must end a word: these ask questions.
      {"recordame el QNH", std::nullopt},
      {"¿recordás la pista en uso?", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ins::remember_request(c.text), c.note) << c.text;
}

// Two answers are checked for each text: whether to search, and whether the words point back to
// the previous question. The second holds when no subject of their own is left, however long the
// sentence is, as in "search all of this for me on the web right now please".
TEST(InstructorWords, ReferenceSearch) {
  struct Case {
    const char* text;
    bool search;
    bool follow_up;
  };
  const Case cases[] = {
      {"que altitud tengo segun el reglamento", false, false},
      // "vor" inside "favor": a subject, so the words are their own query.
      {"busca eso por favor", true, false},
      {"buscalo", true, true},
      {"what is the vfr minimum visibility", true, false},
      {"look it up", true, true},
      {"search all of this for me on the web right now please", true, true},
      {"how is the weather today my friend", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ins::asks_reference_search(c.text), c.search) << c.text;
    EXPECT_EQ(ins::refers_to_previous_question(c.text), c.follow_up) << c.text;
  }
}

// Our code asked for, against a question about what a code is; the radio
// taken back, as whole words whatever the session's language.
TEST(InstructorWords, OurSquawkAndTheRadioTakenBack) {
  struct Case {
    const char* text;
    bool our_squawk;
    bool radio_back;
  };
  // A question about our code needs a code word and a sign that we are asking for our own. Even
  // then "what does squawk ident mean for our flight" and "the icao code of our destination" must
  // fail, because they hold both and ask something else.
  const Case cases[] = {
      {"cual es el squawk que tenemos", true, false},
      {"¿Qué código tenemos, instructor?", true, false},
      {"what squawk do we have", true, false},
      {"which code should I set?", true, false},
      {"que es el squawk", false, false},
      {"what does squawk ident mean for our flight", false, false},
      {"what is the icao code of our destination", false, false},
      // A code word alone, or our words without one, is no such question.
      {"squawk seven thousand", false, false},
      {"what do we have next", false, false},
      {"ok i'll take the radio", false, true},
      {"Yo sigo.", false, true},
      {"la radio es mía", false, true},
      {"I'll take it from here", false, true},
      // Whole words only: "mysigo", "my radios" are not the phrases.
      {"my radios are both on", false, false},
      {"tell them yo-sigo", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ins::asks_our_squawk(c.text), c.our_squawk) << c.text;
    // The phrase is found despite capitals, the accent in "mía" and a final full stop. A hyphen
    // does not stand in for the space, so "yo-sigo" is not "yo sigo".
    EXPECT_EQ(ins::takes_radio_back(c.text), c.radio_back) << c.text;
  }
}

TEST(InstructorWords, Refusals) {
  // What comes back is the phrase from the table, lower case and without accents, not a piece of
  // the reply. Anything comparing it with the reply has to fold the reply first.
  EXPECT_EQ(ins::refusal_phrase("No tengo la frecuencia de Morón."), "no tengo la frecuencia");
  EXPECT_EQ(ins::refusal_phrase("Sorry, I don't have that information right now"), "i don't have that information");
  // Spanish is tried first: the earlier phrase of the table wins.
  EXPECT_EQ(ins::refusal_phrase("No tengo información sobre las pistas"), "no tengo informacion");
  EXPECT_EQ(ins::refusal_phrase("Tower is 118.1, runway 05."), std::nullopt);
}

TEST(InstructorWords, NameWords) {
  // A name may hold digits as long as there is a letter in it, so "27l" passes and "1013" does
  // not. Accented letters are accepted as they are.
  for (const char* yes : {"quilmes", "27l", "ezeiza", "morón"}) EXPECT_TRUE(ins::is_name_word(yes)) << yes;
  // The last entry is written in Arabic-Indic digits, which make a name no more than "1013" does.
  // The empty string and common words are refused as well.
  for (const char* no : {"1013", "runway", "", "me", "about", "٣٤"}) EXPECT_FALSE(ins::is_name_word(no)) << no;
}

}  // namespace
