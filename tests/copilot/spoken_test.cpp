// The instructor's reading of spoken words: tokens, numbers, normalised text,
// phrase matching, the two foldings and the circuit-leg word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::spoken {
namespace {

using T = SpokenToken;

// Writes a token list as one line of text, so that a row compares in a single check and a failure
// prints both sides. A word is W:, a number N:, the marks stand as | and a comma.
std::string show(const std::vector<SpokenToken>& tokens) {
  std::string out;
  for (const SpokenToken& t : tokens) {
    // The blank goes before a token once something is written, so there is none at the end and no
    // tokens give an empty text, as the last row expects.
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case SpokenToken::Kind::Word: out += "W:" + t.text; break;
      case SpokenToken::Kind::Number:
        out += "N:" + format_number(t.value);
        // The digits stand beside the value because the value loses leading zeros: "zero niner" is
        // 9 as a number and 09 as digits.
        if (t.digits) out += "/d'" + t.text + "'";
        break;
      case SpokenToken::Kind::Break: out += "|"; break;
      case SpokenToken::Kind::Comma: out += ","; break;
    }
  }
  return out;
}

TEST(SpokenTokens, NumbersWordsAndMarks) {
  struct Row {
    const char* said;
    const char* tokens;
  };
  // Number words join where they build one number: "twenty one" is 21, while "ten one" stays two
  // tokens. A point or comma between two digit groups is a decimal mark, so "1013,2" is 1013.2,
  // but "1,2,3" has two marks, is no number and comes out as a word.
  const std::vector<Row> rows = {
      {"Climb to two thousand five hundred feet.", "W:climb W:to N:2500 W:feet |"},
      {"dos mil quinientos", "N:2500"},
      {"ciento veinte", "N:120"},
      {"veinticinco", "N:25"},
      {"treinta y cinco", "N:35"},
      {"cien mil", "N:100000"},
      {"mil doscientos", "N:1200"},
      {"dieciséis, veintitrés", "N:16 , N:23"},
      {"one hundred and five", "N:105"},
      {"and five", "W:and N:5"},
      {"ten one", "N:10 N:1"},
      {"twenty one", "N:21"},
      {"twelve hundred", "N:1200"},
      {"one two zero knots", "N:120/d'120' W:knots"},
      {"zero niner", "N:9/d'09'"},
      {"niner", "N:9"},
      {"runway 27l", "W:runway N:27 W:l"},
      {"09r 27left a320", "N:9/d'09' W:r W:27left W:a320"},
      {"squawk 05", "W:squawk N:5/d'05'"},
      {"qnh 1013,2", "W:qnh N:1013.2"},
      {"2.5 and 2,5", "N:2.5 W:and N:2.5"},
      {"1,2,3", "W:1.2.3"},
      {"one, two", "N:1 , N:2"},
      {"one. two", "N:1 | N:2"},
      // A connector before a number word that cannot carry the phrase on stays a word.
      {"ten and one", "N:10 W:and N:1"},
      {"five and", "N:5 W:and"},
      {"¿Qué tal? ¡Dale!", "W:que W:tal | W:dale |"},
      {"1e5 0x10", "W:1e5 W:0x10"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(show(tokens(r.said)), r.tokens) << r.said;
}

TEST(SpokenTokens, NumberWordsOfBothLanguages) {
  // The radio pronunciation counts as the digit. "ten" has a value but is no single digit, so
  // digit_word gives nothing for it.
  EXPECT_EQ(digit_word("tree"), 3U);
  EXPECT_EQ(digit_word("nueve"), 9U);
  EXPECT_EQ(digit_word("ten"), std::nullopt);
  // The kind says how a word combines with its neighbours. "mil" carries the value 0, so a caller
  // must go by its kind: "mil doscientos" is still 1200 in the table above.
  EXPECT_EQ(number_word("fourty"), (NumberWord{NumberWordKind::Tens, 40}));
  EXPECT_EQ(number_word("quinientas"), (NumberWord{NumberWordKind::Hundreds, 500}));
  EXPECT_EQ(number_word("mil"), (NumberWord{NumberWordKind::Thousand, 0}));
  EXPECT_EQ(number_word("uno"), (NumberWord{NumberWordKind::Digit, 1}));
  // "un" is also the article: "un avión" must not read as a number.
  EXPECT_EQ(number_word("un"), std::nullopt);
  EXPECT_EQ(number_word(""), std::nullopt);
}

TEST(SpokenTokens, NormalisedTextAndPhrases) {
  // The result has a blank at both ends, even for empty input, which gives two blanks. The phrase
  // checks below take their text in that form.
  EXPECT_EQ(normalise("Sí, dale!"), " si dale ");
  EXPECT_EQ(normalise("Ñandú"), " nandu ");
  EXPECT_EQ(normalise(""), "  ");
  EXPECT_EQ(normalise("How did I do?"), " how did i do ");
  EXPECT_EQ(normalise("heading two seven zero, climb 2,5"), " heading 270 climb 2.5 ");

  constexpr std::string_view list[] = {"how did i do", "did i"};
  EXPECT_TRUE(contains_phrase(" how did i do today ", list));
  constexpr std::string_view second[] = {"did i"};
  EXPECT_TRUE(contains_phrase(" how did i do today ", second));
  constexpr std::string_view longer[] = {"how did i do it"};
  EXPECT_FALSE(contains_phrase(" how did i do today ", longer));
  constexpr std::string_view ok[] = {"ok"};
  // A phrase matches whole words: "ok" is not found inside "okay", but is found as the word after
  // it.
  EXPECT_FALSE(contains_phrase(" okay ", ok));
  EXPECT_TRUE(contains_phrase(" okay ok ", ok));

  // Numbers are written without an exponent and with no more digits than they need, so 1e21 is
  // spelled out in full and 0.1 stays 0.1.
  EXPECT_EQ(format_number(250.0), "250");
  EXPECT_EQ(format_number(2.5), "2.5");
  EXPECT_EQ(format_number(1e21), "1000000000000000000000");
  EXPECT_EQ(format_number(0.1), "0.1");
}

TEST(SpokenTokens, TheTwoFoldings) {
  // The two foldings differ on ñ: the first keeps it, the second makes it n. Text folded by one
  // does not match a word with ñ folded by the other.
  EXPECT_EQ(coach::fold_for_matching("ÁRBOL Ñandú"), "arbol ñandu");
  EXPECT_EQ(lowercase("ÁRBOL Ñandú"), "arbol nandu");
  EXPECT_EQ(coach::fold_for_matching("Façade ÀÉÎÕÜ"), "façade aeiõu");  // õ is not among the folded vowels
  // Full mappings: İ lower-cases to i and a combining dot above.
  EXPECT_EQ(coach::fold_for_matching("\xC4\xB0"), "i\xCC\x87");
  // Bytes that are not UTF-8 become U+FFFD rather than passing through.
  EXPECT_EQ(lowercase("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(SpokenTokens, CircuitLegWords) {
  struct Row {
    const char* word;
    std::optional<ReportedLeg> leg;
  };
  // Blanks around the word are dropped, the no-break space included, and the whole rest must be a
  // leg word, so "final approach" is none. Plain capitals are accepted, but a capital Á is not
  // matched as its small letter is.
  const std::vector<Row> rows = {
      {"  Downwind ", ReportedLeg::Downwind}, {"INICIAL", ReportedLeg::Downwind}, {"initial", ReportedLeg::Downwind},
      {"BASE", ReportedLeg::Base},           {"basica", ReportedLeg::Base},      {"básica", ReportedLeg::Base},
      {"Final\u00A0", ReportedLeg::Final},   {"BÁSICA", std::nullopt},           {"crosswind", std::nullopt},
      {"final approach", std::nullopt},      {"", std::nullopt},                 {" \t", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(circuit_leg_word(r.word), r.leg) << r.word;
}

}  // namespace
}  // namespace avrel::copilot::spoken
