// The request gate in virtual time: spacing, the pause after a failure, the
// doubling back-off after refusals and what a success clears.

#include <avrel/world/gate.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include <avrel/common/clock.hpp>
#include <gtest/gtest.h>

namespace avrel::world::gate {
namespace {

using namespace std::chrono_literals;

// Feeds one gate with explicit instants, so hours of spacing, pauses and back-off run without
// sleeping. Every test starts with a fresh gate of 5 s spacing. The gate holds all the state, and
// admit, back_off, pause and clear act on it in turn, so each expectation depends on the calls
// before it in the same test.
class Gate : public ::testing::Test {
 protected:
  // Admission `d` after the start, without moving anything else.
  bool admit_at(Duration d) { return admit(gate_, start_ + d); }

  common::ManualClock clock_;
  const Instant start_ = clock_.now();
  RequestGate gate_{5s};
};

TEST_F(Gate, RequestsAreSpacedByFiveSeconds) {
  struct Step {
    Duration at;
    bool admitted;
  };
  // The 9 s attempt is only 4 s after the admission at 5 s. Being refused, it does not restart the
  // spacing, so 10 s is admitted.
  const std::vector<Step> steps = {{0s, true}, {4s, false}, {4999ms, false}, {5s, true}, {9s, false}, {10s, true},
                                   {10s, false}};
  for (const auto& s : steps) EXPECT_EQ(admit_at(s.at), s.admitted) << s.at.count();
}

TEST_F(Gate, ATimeBeforeTheLastAdmissionCountsAsNothingPassed) {
  ASSERT_TRUE(admit_at(100s));
  EXPECT_FALSE(admit_at(50s));
  // Had the refused call at 50 s moved the last admission back, 104 s would be admitted here.
  EXPECT_FALSE(admit_at(104s));
  EXPECT_TRUE(admit_at(105s));
}

TEST_F(Gate, RefusalsBackOffSixtyOneTwentyTwoFortyFourEightyThenNineHundred) {
  // The fifth doubling step would be 960, which the ceiling cuts to 900.
  const std::vector<std::uint64_t> expected = {60, 120, 240, 480, 900, 900, 900};
  Duration now = 0s;
  for (const std::uint64_t want : expected) {
    ASSERT_TRUE(admit_at(now));
    const std::uint64_t delay = back_off(gate_, start_ + now);
    EXPECT_EQ(delay, want);
    const Duration until = now + std::chrono::seconds(static_cast<std::int64_t>(delay));
    EXPECT_FALSE(admit_at(until - 1s)) << want;
    // The next round asks exactly at the end of the block, which must already be open.
    now = until;
  }
  EXPECT_EQ(gate_.refusals, expected.size());
  // A success resets the next block to 60 s.
  ASSERT_TRUE(admit_at(now));
  clear(gate_);
  EXPECT_EQ(gate_.refusals, 0U);
  EXPECT_FALSE(gate_.blocked_until.has_value());
  EXPECT_TRUE(gate_.last_admitted.has_value());
  now += 5s;
  ASSERT_TRUE(admit_at(now));
  EXPECT_EQ(back_off(gate_, start_ + now), 60U);
}

TEST_F(Gate, AFailurePausesThirtySecondsAndLeavesTheRefusalCount) {
  ASSERT_TRUE(admit_at(0s));
  EXPECT_EQ(back_off(gate_, start_), 60U);
  ASSERT_TRUE(admit_at(60s));
  pause(gate_, start_ + 60s);
  EXPECT_EQ(gate_.refusals, 1U);
  // The 5 s spacing since 60 s is met here, so only the pause refuses.
  EXPECT_FALSE(admit_at(65s));
  EXPECT_FALSE(admit_at(89s));
  EXPECT_TRUE(admit_at(90s));
  // The next refusal continues the series.
  EXPECT_EQ(back_off(gate_, start_ + 90s), 120U);
}

TEST_F(Gate, ClearLiftsAPauseButKeepsTheSpacing) {
  ASSERT_TRUE(admit_at(0s));
  pause(gate_, start_);
  clear(gate_);
  EXPECT_FALSE(admit_at(4s));
  EXPECT_TRUE(admit_at(5s));
}

TEST_F(Gate, TheRefusalCountSaturates) {
  gate_.refusals = std::numeric_limits<std::uint32_t>::max() - 1;
  EXPECT_EQ(back_off(gate_, start_), 900U);
  // The count is already at its maximum; wrapping to 0 would restart the series.
  EXPECT_EQ(back_off(gate_, start_), 900U);
  EXPECT_EQ(gate_.refusals, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(Gate, TimingsFollowTheInjectedClock) {
  ASSERT_TRUE(admit(gate_, clock_.now()));
  clock_.advance(4s);
  EXPECT_FALSE(admit(gate_, clock_.now()));
  clock_.advance(1s);
  EXPECT_TRUE(admit(gate_, clock_.now()));
  EXPECT_EQ(back_off(gate_, clock_.now()), 60U);
  // The block set at 5 s ends at 65 s, and this reaches 64 s.
  clock_.advance(59s);
  EXPECT_FALSE(admit(gate_, clock_.now()));
  clock_.advance(1s);
  EXPECT_TRUE(admit(gate_, clock_.now()));
}

}  // namespace
}  // namespace avrel::world::gate
