/*
 * Checks which condition words an Ambience yields and when a StationMemory says a greeting is due
 * again.
 */
#include "avrel/session/contact.hpp"

#include <gtest/gtest.h>

namespace {

using avrel::session::Ambience;
using avrel::session::StationMemory;

TEST(ContactConditions, ListFollowsTheRadioSituation) {
  using V = std::vector<std::string_view>;
  // The middle number gives "quiet" at 0, "busy" at 2 and neither at 1.
  EXPECT_EQ((Ambience{true, 1, false}.conditions()), (V{"first-contact"}));
  EXPECT_EQ((Ambience{false, 2, true}.conditions()), (V{"established", "busy", "greeting"}));
  EXPECT_EQ((Ambience{false, 0, false}.conditions()), (V{"established", "quiet"}));
}

// The window's end counts as due: 1199.9 seconds is too soon, 1200 is enough. A last time later
// than now belongs to the day before.
TEST(ContactConditions, GreetingWindowIsTwentyMinutes) {
  const std::pair<std::optional<double>, bool> cases[] = {
      {std::nullopt, true}, {1000.0, false}, {1000.0 - 1199.9, false}, {1000.0 - 1200.0, true}, {1000.5, true}};
  for (const auto& [last, due] : cases) EXPECT_EQ(StationMemory{last}.greeting_due(1000.0), due);
  // Five past midnight UTC: ten minutes after 23:55 is no new greeting,
  // twenty-one minutes after 23:44 is.
  const std::pair<double, bool> after_midnight[] = {{86100.0, false}, {85440.0, true}, {200.0, false}};
  for (const auto& [last, due] : after_midnight) EXPECT_EQ(StationMemory{last}.greeting_due(300.0), due) << last;
}

}  // namespace
