/*
 * Feeds short English and Spanish utterances to the copilot's phrase matchers and compares each
 * answer with a table. The first test asks for two yes-or-no answers, the second for one
 * classified value that may carry a kind of rules or the pilot's own text, and the third for a set
 * of briefing items. The tests share no state, so they can run in any order.
 */
#include <avrel/copilot/briefing_words.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avrel::copilot {
namespace {

using briefing::BriefingItem;
using briefing::BriefingRequest;
using briefing::BriefingRules;
using briefing::NotBriefing;
using briefing::OwnBriefing;

TEST(InstructorPhrases, DebriefAndYes) {
  struct Case {
    const char* text;
    bool debrief;
    bool yes;
  };
  // "ok sure" and "yes i think so" count as no affirmative although they open with an agreeing
  // word, so a match on the first word alone would break these rows.
  const std::vector<Case> cases = {
      {"How did I do?", true, false},
      {"how did i do it", true, false},
      {"debriefing por favor", true, false},
      {"mi debrief", true, false},
      {"¿Cómo volé?", true, false},
      {"Sí", false, true},
      {"si, dale", false, true},
      {"ok sure", false, false},
      {"please", false, true},
      {"yes i think so", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(coach::asks_for_debrief(c.text), c.debrief) << c.text;
    EXPECT_EQ(coach::is_affirmative(c.text), c.yes) << c.text;
  }
}

TEST(InstructorPhrases, BriefingUtterances) {
  const std::string long_english =
      "runway one six left, rotate at fifty five, best rate seventy four, abort below rotation, land straight ahead";
  struct Case {
    std::string text;
    briefing::BriefingUtterance expected;
  };
  // A question mark turns the long English text into no briefing, yet with "check my " in front it
  // stays one, and the stored text keeps both the prefix and the mark.
  const std::vector<Case> cases = {
      {"Dame el briefing de despegue IFR", BriefingRequest{BriefingRules::Ifr}},
      {"brief me", BriefingRequest{BriefingRules::Unstated}},
      {"give me the vfr briefing", BriefingRequest{BriefingRules::Vfr}},
      {"briefing de aproximación", NotBriefing{}},
      {"Evaluá mi briefing", BriefingRequest{BriefingRules::Unstated}},
      {"Evaluá mi briefing: pista 23, rotamos a 55", OwnBriefing{"Evaluá mi briefing: pista 23, rotamos a 55"}},
      {long_english, OwnBriefing{long_english}},
      {long_english + "?", NotBriefing{}},
      {"check my " + long_english + "?", OwnBriefing{"check my " + long_english + "?"}},
      {"what is the weather", NotBriefing{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(briefing::classify_briefing_utterance(c.text), c.expected) << c.text;
  }
}

TEST(InstructorPhrases, MentionedItemsInBothLanguages) {
  const auto english = briefing::mentioned_items("vr 55, vy 74, flaps up at 300 feet, then the impossible turn");
  const auto spanish = briefing::mentioned_items("pista 23, rotamos a 55, mejor tasa 74, ascenso, torre");
  for (const BriefingItem item : {BriefingItem::vr, BriefingItem::vy, BriefingItem::cleanup, BriefingItem::turnback}) {
    EXPECT_TRUE(briefing::mentions(english, item)) << briefing::item_key(item);
  }
  // The loop only proves that the expected four are present; the count shuts out extra items.
  EXPECT_EQ(english.count(), 4u);
  for (const BriefingItem item :
       {BriefingItem::runway, BriefingItem::vr, BriefingItem::vy, BriefingItem::climb, BriefingItem::tower}) {
    EXPECT_TRUE(briefing::mentions(spanish, item)) << briefing::item_key(item);
  }
  EXPECT_EQ(spanish.count(), 5u);
  EXPECT_EQ(briefing::item_key(BriefingItem::below_turnback), "item-below-turnback");
}

}  // namespace
}  // namespace avrel::copilot
