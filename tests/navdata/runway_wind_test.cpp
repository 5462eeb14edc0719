/*
 * Checks how runway ends are ranked against a wind, using small made-up aerodromes whose headings
 * and lengths are known. The first tests call runway_ends_for_wind directly and check the wind
 * components, the sort order and the tie-breaks. The last test drives one RunwayWindRanking
 * through a sequence of changes, comparing its answer with a fresh ranking and its made() count
 * with the expected number of re-rankings.
 */
#include <avrel/navdata/runway_wind.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace avrel::navdata;

// A runway from (lat, lon) running `metres` along a bearing.
AptRunway runway(std::string a, std::string b, double lat, double lon, double bearing, double metres) {
  // The distance goes in as nautical miles. The bearing is the heading of the end named first, so
  // "09" belongs with 90 and the second name gets the reverse heading.
  const auto distant = destination_point(lat, lon, bearing, metres / METRES_PER_NM);
  AptRunway r;
  r.ends[0] = AptRunwayEnd{std::move(a), lat, lon, 0};
  r.ends[1] = AptRunwayEnd{std::move(b), distant->lat, distant->lon, 0};
  r.width_m = 45;
  return r;
}

TEST(RunwayWind, ComponentsAndOrder) {
  AptAirport a;
  a.runways.push_back(runway("09", "27", 0, 0, 90, 2000));
  auto ends = runway_ends_for_wind(a, 90, 10, 900);
  ASSERT_EQ(ends.size(), 2U);
  EXPECT_EQ(ends[0].designator, "09");
  EXPECT_NEAR(ends[0].true_heading, 90, 1e-9);
  EXPECT_NEAR(ends[0].headwind, 10, 1e-9);
  EXPECT_NEAR(ends[0].crosswind, 0, 1e-9);
  EXPECT_EQ(ends[0].end, 0);
  EXPECT_EQ(ends[1].designator, "27");
  EXPECT_NEAR(ends[1].true_heading, 270, 1e-9);
  EXPECT_NEAR(ends[1].headwind, -10, 1e-9);
  // The sine of a half turn may round to a tiny value of either sign, so this checks that the
  // crosswind is given as a magnitude.
  EXPECT_GE(ends[1].crosswind, 0.0);
  EXPECT_NEAR(ends[1].length_m, 2000, 0.01);
  EXPECT_EQ(ends[1].end, 1);

  AptAirport north;
  north.runways.push_back(runway("18", "36", 0.02, 0, 180, 2000));
  ends = runway_ends_for_wind(north, 360, 20, 900);
  // End 36 is stored second but comes first here: the order follows the headwind, not the position
  // in the runway.
  EXPECT_EQ(ends[0].designator, "36");
  EXPECT_NEAR(ends[0].headwind, 20, 1e-9);
  EXPECT_EQ(ends[1].designator, "18");
  EXPECT_NEAR(ends[1].headwind, -20, 1e-9);
  // A crosswind from the left and from the right are both positive.
  ends = runway_ends_for_wind(north, 270, 15, 0);
  // Both headwinds are about zero here, so rounding may decide which end is first. The two checks
  // are alike and hold either way.
  EXPECT_NEAR(ends[0].crosswind, 15, 1e-9);
  EXPECT_NEAR(ends[1].crosswind, 15, 1e-9);
  EXPECT_TRUE(runway_ends_for_wind(AptAirport{}, 0, 10, 900).empty());
}

TEST(RunwayWind, ShortRunwaysComeLastAndCalmWindSortsByLength) {
  AptAirport a;
  a.runways.push_back(runway("04", "22", 0, 0, 40, 850));      // into the wind, but short
  a.runways.push_back(runway("13", "31", 0, 0.1, 130, 1500));
  a.runways.push_back(runway("09", "27", 0, 0.2, 90, 900.5));  // just over the minimum
  // Headwinds are 15 for 04, about 9.6 for 09, near 0 for 13 and 31, -9.6 for 27 and -15 for 22.
  // Length outranks them all, so 04 drops to fifth place.
  auto ends = runway_ends_for_wind(a, 40, 15, 900);
  ASSERT_EQ(ends.size(), 6U);
  EXPECT_FALSE(ends[4].long_enough);
  EXPECT_FALSE(ends[5].long_enough);
  EXPECT_EQ(ends[4].designator, "04");  // better headwind, still after every long runway
  EXPECT_TRUE(ends[0].long_enough);
  EXPECT_EQ(ends[0].designator, "09");
  for (const auto& e : runway_ends_for_wind(a, 40, 15, 0)) {
    EXPECT_TRUE(e.long_enough);
  }

  // Calm: every headwind is a signed zero; +0 ends (heading within 90° of the
  // stated direction) first, then the longer runway, then the designator.
  ends = runway_ends_for_wind(a, 0, 0, 0);
  for (const auto& e : ends) {
    EXPECT_EQ(e.crosswind, 0.0);
    EXPECT_EQ(e.headwind, 0.0);
  }
  std::vector<std::string> order;
  for (const auto& e : ends) {
    order.push_back(e.designator);
  }
  // +0: 04 (40°), 31 (310°), 09 (90° gives cos ~6e-17 > 0); -0: 22, 13, 27.
  EXPECT_EQ(order, (std::vector<std::string>{"31", "09", "04", "13", "27", "22"}));
  // +0 and -0 compare equal, so only the sign bit shows where the two groups meet: 04 ends the
  // first, 13 starts the second.
  EXPECT_FALSE(std::signbit(ends[2].headwind));
  EXPECT_TRUE(std::signbit(ends[3].headwind));

  // Identical keys keep their list order.
  AptAirport twins;
  twins.runways.push_back(runway("09", "27", 0, 0, 90, 1000));
  twins.runways.push_back(runway("09", "27", 0, 0, 90, 1000));
  ends = runway_ends_for_wind(twins, 90, 5, 0);
  // Both 09 ends have a headwind of 5 and precede the two 27 ends at -5, so the first two places
  // show the tie between the runways.
  EXPECT_EQ(ends[0].runway_index, 0U);
  EXPECT_EQ(ends[1].runway_index, 1U);
}

}  // namespace

namespace {

// NaN never equals itself, so without the second test two matching rankings for a NaN wind would
// count as different.
bool same_number(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

bool same_ranking(const std::vector<RunwayWind>& a, const std::vector<RunwayWind>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].designator != b[i].designator || a[i].runway_index != b[i].runway_index || a[i].end != b[i].end ||
        !same_number(a[i].headwind, b[i].headwind) || !same_number(a[i].crosswind, b[i].crosswind) ||
        a[i].length_m != b[i].length_m || a[i].long_enough != b[i].long_enough ||
        a[i].true_heading != b[i].true_heading) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The kept ranking equals a fresh one at every step of a session: the wind
// steady, veering, calm, not a number; a runway added, renamed, moved and
// removed; another minimum length; and it ranks again only on such a change.
TEST(RunwayWind, KeptRankingEqualsAFreshOneAndRanksOnlyOnAChange) {
  // The steps change this one aerodrome in place, so their order matters: the rename at index 2
  // needs the runway added two steps earlier.
  AptAirport a;
  a.runways.push_back(runway("05", "23", -34.45, -58.58, 50, 1700));
  a.runways.push_back(runway("16", "34", -34.45, -58.59, 160, 1200));
  struct Step {
    const char* what;
    double direction;
    double speed;
    double min_length;
    void (*change)(AptAirport&);
    bool ranks;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Step> steps = {
      {"first wind", 230, 12, 900, nullptr, true},
      {"same wind", 230, 12, 900, nullptr, false},
      {"same wind again", 230, 12, 900, nullptr, false},
      {"veered a degree", 231, 12, 900, nullptr, true},
      {"stronger", 231, 12.5, 900, nullptr, true},
      {"calm", 0, 0, 900, nullptr, true},
      {"still calm", 0, 0, 900, nullptr, false},
      {"not a number", nan, nan, 900, nullptr, true},
      {"still not a number", nan, nan, 900, nullptr, false},
      {"runway added", 160, 15, 900, [](AptAirport& x) { x.runways.push_back(runway("09", "27", -34.46, -58.6, 90, 950)); }, true},
      {"unchanged", 160, 15, 900, nullptr, false},
      {"renamed", 160, 15, 900, [](AptAirport& x) { x.runways[2].ends[0].designator = "08"; }, true},
      {"an end moved", 160, 15, 900, [](AptAirport& x) { x.runways[1].ends[1].lat += 0.001; }, true},
      {"removed", 160, 15, 900, [](AptAirport& x) { x.runways.erase(x.runways.begin()); }, true},
      {"shorter minimum", 160, 15, 500, nullptr, true},
      {"unchanged at the end", 160, 15, 500, nullptr, false},
  };
  RunwayWindRanking kept;
  for (const Step& s : steps) {
    if (s.change != nullptr) s.change(a);
    // Read just before ranked(), so the difference counts this step's work alone. Even the shorter
    // minimum must rank again, although the runways left are all longer than 900 m and no flag
    // changes.
    const std::size_t before = kept.made();
    EXPECT_TRUE(same_ranking(kept.ranked(a, s.direction, s.speed, s.min_length),
                             runway_ends_for_wind(a, s.direction, s.speed, s.min_length)))
        << s.what;
    EXPECT_EQ(kept.made() - before, s.ranks ? 1U : 0U) << s.what;
  }
}
