// The transit-request phrases and the aerodrome identifier test, as tables
// of transcripts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/scenarios/executor.hpp"
#include "avrel/scenarios/reports.hpp"

namespace {

namespace reports = avrel::scenarios::reports;

// Both functions read the same transcript. A row that asks also mentions, but "Say intentions"
// only mentions. Words about traffic information already received cancel both answers, even when
// "request transit" follows them. Hyphens part words, so "Ready-to-copy" matches while
// "readytocopy", a single word, does not.
TEST(ScenariosReports, TransitRequestPhrases) {
  struct Row {
    std::string text;
    bool asks;
    bool mentions;
  };
  const std::vector<Row> table = {
      {"Listo para copiar, \u00a1gracias!", true, true},
      {"Solicito TR\u00c1NSITO", true, true},
      {"Solicito tra\u0301nsito", true, true},  // a combining accent folds too
      {"solicito tr\u00e1nsito, informaci\u00f3n de tr\u00e1nsito recibida", false, false},
      {"Traffic in sight, ready to copy", false, false},
      {"Say intentions", false, true},
      {"Ready-to-copy", true, true},
      {"readytocopy", false, false},
      {"plans on file", false, false},
      {"", false, false},
      {"  \t ", false, false},
      {"LV-ABC plan de vuelo presentado", true, true},
      {"listo para la autorizaci\u00f3n", true, true},
      {"solicito autorizaci\u00f3n pero sin transito", true, true},
      {"requesting transit clearance", true, true},
      {"traffic information received, request transit", false, false},
      {"tr\u00e1fico a la vista", false, false},
      {"\u00bfcu\u00e1les son sus intenci\u00f3nes?", false, true},  // folds to the keyword "intenciones"
      {"intenci\u00f3n", false, true},
      {"Bogot\u00e1 copy", false, true},
  };
  for (const Row& r : table) {
    EXPECT_EQ(reports::asks_for_transit(r.text), r.asks) << r.text;
    EXPECT_EQ(reports::mentions_transit(r.text), r.mentions) << r.text;
  }
}

// Accents fold away from vowels and from ñ, but ç stays as it is. The apostrophe and the hyphen
// end a word, so "Ñandú's" gives "nandu" and "s".
TEST(ScenariosReports, WordsAreLowerCasedFoldedAndSplit) {
  EXPECT_EQ(reports::words("\u00d1and\u00fa's PING\u00dcINO-42 \u00e7a"),
            (std::vector<std::string>{"nandu", "s", "pinguino", "42", "\u00e7a"}));
  // Full lower-case mapping: the dotted capital gives i and a combining dot,
  // which is neither a letter nor a digit.
  EXPECT_EQ(reports::words("ISTANBUL \u0130"), (std::vector<std::string>{"istanbul", "i"}));
  // Text with no letter or digit gives an empty list, not a list holding an empty word.
  EXPECT_TRUE(reports::words("?!\u2014").empty());
}

// Blanks at the ends and letter case do not count: "  sabe " and "\tAEP\n" are both kind 1. A
// digit passes in "SA12" but not in "K1FK" or "e1e", and 0 stands for no match, which includes the
// empty string.
TEST(ScenariosReports, IdentKind) {
  struct Row {
    std::string ident;
    int kind;
  };
  const std::vector<Row> table = {
      {"  sabe ", 1}, {"SA1", 0},  {"SA12", 1}, {"KJFK", 2},  {"kjfk", 2}, {"K1FK", 0},
      {"EZE", 1},     {"EGLL", 0}, {"", 0},     {"SAEZZ", 0}, {"e1e", 0},  {"\tAEP\n", 1},
  };
  for (const Row& r : table) EXPECT_EQ(avrel::scenarios::ident_kind(r.ident), r.kind) << "[" << r.ident << "]";
}

}  // namespace
