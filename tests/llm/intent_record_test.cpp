/*
 * Checks that intent kinds convert to names and back, that a text slot keeps its confidence within
 * 0 to 1, and that an intent gives up a callsign only where it holds one.
 */
#include "avrel/llm/intent.hpp"

#include <gtest/gtest.h>

namespace avrel::llm {
namespace {

TEST(IntentRecord, KindIndexMatchesNameTable) {
  // The cast needs enumerators numbered from 0 without gaps; a kind missing from the name table
  // fails the round trip.
  for (std::size_t i = 0; i < intent_kind_count; ++i) {
    auto kind = static_cast<IntentKind>(i);
    EXPECT_EQ(intent::kind_from_name(intent::kind_name(kind)), kind);
  }
  EXPECT_EQ(intent::kind_name(Intent{RequestTaxi{}}), "request_taxi");
  EXPECT_EQ(intent::kind_name(Intent{Unrecognised{}}), "unrecognised");
  EXPECT_EQ(intent::variant_name(IntentKind::request_touch_and_go), "RequestTouchAndGo");
  EXPECT_FALSE(intent::kind_from_name("Request_Taxi").has_value());
}

TEST(IntentRecord, SlotClampsConfidence) {
  struct Case {
    float given;
    float kept;
  };
  // NaN has to be caught on its own, since it compares false with both bounds; it becomes 0.
  for (auto c : {Case{1.7F, 1.0F}, Case{-0.2F, 0.0F}, Case{0.4F, 0.4F}, Case{1.0F, 1.0F},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.0F}}) {
    EXPECT_EQ((TextSlot{"x", c.given}.confidence), c.kept) << c.given;
  }
}

TEST(IntentRecord, CallsignSlotIsNoneForUnrecognised) {
  Intent taxi = RequestTaxi{.callsign = TextSlot{"N172SP", 0.9F}, .runway = {}};
  ASSERT_TRUE(intent::callsign_slot(taxi).has_value());
  EXPECT_EQ(intent::callsign_slot(taxi)->value, "N172SP");
  EXPECT_FALSE(intent::callsign_slot(Intent{RadioCheck{}}).has_value());
  EXPECT_FALSE(intent::callsign_slot(Intent{Unrecognised{.heard = "x", .guess = {}}}).has_value());
}

}  // namespace
}  // namespace avrel::llm
