// The proactive controller's pure rules: variation and the watch's wind,
// the period of the day, traffic ahead of the threshold, the quiet rule's
// template match, the follow-up observation and the running clock.

#include <avrel/atc/proactive.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/navdata/geodesy.hpp>

namespace avrel::atc::proactive {
namespace {

// Marks a missing reading. It appears only among the inputs: every expected value is finite,
// because EXPECT_DOUBLE_EQ fails when either side is NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The variation is true minus magnetic, folded to lie above -180 and up to +180. So 5 - 355 = -350
// becomes 10, and 0 - 180 = -180 becomes 180.
TEST(ProactiveRules, VariationFoldsAndIgnoresMissingHeadings) {
  struct Case {
    double true_deg, mag_deg, want;
  };
  const std::vector<Case> cases{
      {100, 108, -8},  // west variation
      {5, 355, 10},    // across north
      {0, 0, 0},       // both exactly 0: no heading reported
      {kNaN, 10, 0},
      {180, 0, 180},   // -180 reads +180
      {0, 180, 180},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(magnetic_variation(c.true_deg, c.mag_deg), c.want) << c.true_deg << " " << c.mag_deg;
  }
}

// The variation is subtracted before the rounding: 50 - (-8) = 58, which gives 60. Speed is held
// between 0 and 200, and a missing direction reads 360.
TEST(ProactiveRules, WatchWindRoundsToTensWithNorthAs360) {
  struct Case {
    double dir, speed, variation;
    WatchWind want;
  };
  const std::vector<Case> cases{
      {355, 10.4, 0, {360, 10}},   // rounds to 360, written 360
      {4, 5, 0, {360, 5}},         // rounds to 0, written 360
      {50, 15, -8, {60, 15}},      // 58 magnetic
      {kNaN, 7, 0, {360, 7}},
      {200, 350, 0, {200, 200}},   // speed clamped
      {200, -3, 0, {200, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(watch_wind(c.dir, c.speed, c.variation), c.want) << c.dir;
  }
}

// A local time of exactly 0 counts as missing, and zulu plus longitude / 15 hours takes its place:
// -58.4 / 15 = -3.89. A boundary hour belongs to the period it opens, so 5 h is dawn and 22 h is
// night.
TEST(ProactiveRules, DayPeriodFromLocalTimeElseZuluAndLongitude) {
  struct Case {
    double local_s, zulu_s, lon;
    std::string want;
  };
  const std::vector<Case> cases{
      {0, 15 * 3600.0, -58.4, "morning"},  // 15 - 3.89 = 11.1
      {4.9 * 3600, 0, 0, "night"},
      {5 * 3600.0, 0, 0, "dawn"},
      {12 * 3600.0, 0, 0, "afternoon"},
      {19 * 3600.0, 0, 0, "evening"},
      {22 * 3600.0, 0, 0, "night"},
      {0, 1 * 3600.0, -58.4, "evening"},  // 1 - 3.89 folds to 21.1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_period(c.local_s, c.zulu_s, c.lon), c.want) << c.local_s << " " << c.zulu_s;
  }
}

TEST(ProactiveRules, TrafficAheadCountsCircuitHeightsNearTheThreshold) {
  const RunwayGeometry runway{-34.45, -58.59, 130.0, 1200.0};
  const double elevation_ft = 10.0;
  // One minute of latitude is one nautical mile, so a point on the threshold's meridian lies as
  // many miles away as the argument says.
  const auto north = [&](double nm) { return runway.threshold_lat + nm / 60.0; };
  // Traffic heights are given in metres while the field elevation is in feet. 300 ft above this
  // field is 310 ft, or about 94.5 m.
  const double m_for = 1.0 / 3.280839895;
  const std::vector<TrafficPoint> traffic{
      {north(2), runway.threshold_lon, (elevation_ft + 300) * m_for},   // counted
      {north(1), runway.threshold_lon, (elevation_ft + 300) * m_for},   // counted
      {north(2), runway.threshold_lon, 2000 * m_for},                   // too high
      {north(2), runway.threshold_lon, (elevation_ft + 45) * m_for},    // below the circuit
      {north(3.1), runway.threshold_lon, (elevation_ft + 300) * m_for}, // beyond 5556 m
      {north(2.99), runway.threshold_lon, (elevation_ft + 300) * m_for},  // 5,541 m: counted
      {north(3.01), runway.threshold_lon, (elevation_ft + 300) * m_for},  // 5,578 m: beyond
      {91, runway.threshold_lon, 300 * m_for},                          // no position
  };
  // The three are those at 2, 1 and 2.99 NM, all 300 ft above the field. Each of the others fails
  // one condition only.
  EXPECT_EQ(traffic_ahead(runway, traffic, elevation_ft), 3U);
}

// The listed ids do not share one ending: the plain emergency id has no final d, the fuel one has
// it. Matching by prefix or substring would confuse them.
TEST(ProactiveRules, QuietRuleMatchesWholeTemplateIds) {
  struct Case {
    std::string id;
    QuietChange want;
  };
  const std::vector<Case> cases{
      {"emergency-acknowledge", QuietChange::Start},
      {"fuel-emergency-acknowledged", QuietChange::Start},
      {"lost-assist", QuietChange::Start},
      {"emergency-cancelled", QuietChange::End},
      {"emergency-acknowledged", QuietChange::Unchanged},   // begins with a listed id
      {"x-emergency-acknowledge", QuietChange::Unchanged},  // contains one
      {"landing-clearance", QuietChange::Unchanged},
      {"", QuietChange::Unchanged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quiet_change(c.id), c.want) << c.id;
  }
}

TEST(ProactiveRules, FollowUpObservationDropsInvalidHeadingAndPosition) {
  const auto good = follow_up_observation(100, 108, -34.4, -58.5, 500, 2.0, true);
  ASSERT_TRUE(good.magnetic_heading);
  EXPECT_DOUBLE_EQ(*good.magnetic_heading, 108);
  ASSERT_TRUE(good.position);
  // The speed comes in as metres per second: 2.0 x 1.943844 = 3.887688 kt.
  EXPECT_NEAR(good.ground_speed_kt, 3.887688, 1e-6);
  EXPECT_TRUE(good.on_ground);
  // Two headings of exactly 0 mean none was reported, and latitude 91 lies outside the valid
  // range, so both fields stay empty.
  const auto none = follow_up_observation(0, 0, 91, -58.5, 500, 0, false);
  EXPECT_FALSE(none.magnetic_heading);
  EXPECT_FALSE(none.position);
  // The magnetic value 10 is valid by itself, but it is dropped because the true heading is
  // missing.
  EXPECT_FALSE(follow_up_observation(kNaN, 10, -34, -58, 0, 0, false).magnetic_heading);
}

TEST(ProactiveRules, RunningClockCrossesMidnightAndPassesASetBack) {
  // One clock runs through all the readings, so the order of the lines below matters.
  ContinuousClock clock;
  EXPECT_DOUBLE_EQ(clock.advance(86'390), 86'390);
  EXPECT_DOUBLE_EQ(clock.advance(86'399.8), 86'399.8);
  // From 86,399.8 to 10 is a drop of 86,389.8 s, more than 43,200, so a day is added: 10 + 86,400.
  EXPECT_DOUBLE_EQ(clock.advance(10), 86'410);     // midnight: a drop of over 12 h
  EXPECT_DOUBLE_EQ(clock.at(86'395), 86'395);      // a reading from just before it
  // A drop of 5 s is no midnight. The day already added stays, so the result goes back from 86,410
  // to 86,405.
  EXPECT_DOUBLE_EQ(clock.advance(5), 86'405);      // set back 5 s: passed unchanged
  EXPECT_DOUBLE_EQ(clock.advance(kNaN), 86'405);   // no reading: no change
}

// A forward step of more than 60 s, or any backward step that is not a midnight, is added whole to
// the sum: 120.5 - 60 = 60.5. Setting back 14 h drops 50,400 s, which passes for a midnight, so
// 86,400 - 50,400 = 36,000 is counted.
TEST(ProactiveRules, RunningClockSumsWhatThePilotSetItBy) {
  struct Step {
    double zulu;
    double set;  // set_s after the reading
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"the first reading sets nothing", {{50'000, 0}}},
      {"across midnight", {{86'399.8, 0}, {0.2, 0}, {1.2, 0}}},
      {"a pause", {{500, 0}, {500, 0}}},
      {"a step of 60 s is flown, one above is set", {{0, 0}, {60, 0}, {120.5, 60.5}}},
      {"set back 3 h, then flown on", {{50'000, 0}, {39'200, -10'800}, {39'201, -10'800}}},
      {"set on 3 h", {{50'000, 0}, {60'800, 10'800}}},
      {"set back 14 h: read as 10 h on past a midnight", {{72'000, 0}, {21'600, 36'000}}},
      {"a small step back is set too", {{1000, 0}, {999.5, -0.5}}},
      {"no reading: no change", {{1000, 0}, {kNaN, 0}, {1001, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ContinuousClock clock;
    for (const Step& s : r.steps) {
      clock.advance(s.zulu);
      // The sum is checked after each reading, which shows that an ordinary second of flight
      // leaves an earlier setting in place.
      EXPECT_DOUBLE_EQ(clock.set_s(), s.set) << s.zulu;
    }
  }
}

}  // namespace
}  // namespace avrel::atc::proactive
