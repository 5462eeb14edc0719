// The words of the calls the instructor offers to make for the pilot: every
// kind's phrase id, the lookup in the phrase table, and the question it asks
// back from the texts it found.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "avrel/copilot/expected_calls.hpp"

namespace {

namespace ci = avrel::copilot::instructor;
using avrel::copilot::coach::CalloutTables;
using avrel::copilot::coach::CoachState;

// Fills in the phrases alone, so a lookup that misses has no other text set here to fall back on.
CoachState with_phrases(avrel::copilot::coach::PhraseTable phrases) {
  CalloutTables tables;
  tables.phrases = std::move(phrases);
  return CoachState(std::move(tables), avrel::copilot::coach::InstructorMode::on);
}

TEST(ExpectedCalls, EveryKindHasItsPhraseId) {
  // The position in this array is the kind number, so moving an entry changes the id expected for
  // the kinds after it. Kinds 26 and 27 share one phrase id.
  const std::array<const char*, 28> ids = {
      "call-radio-check", "call-startup",   "call-taxi",       "call-ready",    "call-inbound",
      "call-downwind",    "call-final",     "call-traffic",    "call-qnh",      "call-wind",
      "call-clearance",   "call-touch-and-go", "call-level",   "call-vacated",  "call-crossing",
      "call-zone-transit", "call-position", "call-close-plan", "call-approach", "call-pushback",
      "call-deicing",     "call-squawk",    "call-frequency-change", "call-entry", "call-cancel",
      "call-say-again",   "call-roger",     "call-roger"};
  // A stream prints an eight-bit integer as a character; the cast makes a failure show the kind's
  // number.
  for (std::uint8_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ci::expected_call_phrase_id(k), ids[k]) << int(k);
  EXPECT_EQ(ci::expected_call_phrase_id(28), "");
}

TEST(ExpectedCalls, LookupIsExactAndTheQuestionFollowsTheTextsFound) {
  constexpr std::uint8_t radio_check = 0, startup = 1, taxi = 2, wilco = 26, roger = 27;
  // The fourth key differs from "call-startup" in case alone, so kind 1 must still come out as not
  // found.
  const CoachState state = with_phrases({{"call-radio-check", "  a radio check {station} "},
                                         {"call-taxi", "taxi"},
                                         {"call-roger", "a roger"},
                                         {"Call-Startup", "wrong case"}});
  // Stored text unchanged: no slot filled, nothing trimmed.
  EXPECT_EQ(ci::expected_call_phrase(state, radio_check), "  a radio check {station} ");
  EXPECT_EQ(ci::expected_call_phrase(state, startup), std::nullopt);
  EXPECT_EQ(ci::expected_call_phrase(state, wilco), "a roger");
  EXPECT_EQ(ci::expected_call_phrase(state, roger), "a roger");
  // Kind 200 lies past the 28 known ones and must end as a plain miss.
  EXPECT_EQ(ci::expected_call_phrase(state, 200), std::nullopt);

  struct Row {
    std::vector<std::uint8_t> kinds;
    ci::WhichCall asked;
  };
  // Kinds without a text drop out first, and those left choose the key and keep the order given.
  // {startup, radio_check} leaves one text, hence "delegated-which-one"; {taxi, startup,
  // radio_check} leaves two, hence "delegated-which" with taxi first. With none left the question
  // is "delegated-what" and carries no kinds.
  const std::vector<Row> rows = {
      {{startup, radio_check}, {"delegated-which-one", "  a radio check {station} ", std::nullopt, {radio_check}}},
      {{taxi, startup, radio_check}, {"delegated-which", "taxi", "  a radio check {station} ", {taxi, radio_check}}},
      {{startup}, {"delegated-what", std::nullopt, std::nullopt, {}}},
      {{}, {"delegated-what", std::nullopt, std::nullopt, {}}},
  };
  for (const auto& r : rows) EXPECT_EQ(ci::which_call_question(state, r.kinds), r.asked) << r.kinds.size();
  // Without a phrase table every kind gives none.
  const CoachState empty = with_phrases({});
  for (std::uint8_t k = 0; k < 28; ++k) EXPECT_EQ(ci::expected_call_phrase(empty, k), std::nullopt);
  EXPECT_EQ(ci::which_call_question(empty, std::vector<std::uint8_t>{taxi, roger}).key, "delegated-what");
}

}  // namespace
