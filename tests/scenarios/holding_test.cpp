// Holds flown by a scripted aeroplane: the entry flown (direct, parallel,
// offset), the arrival heading, the timed legs and the laps, then a hold
// step completed by its laps through the executor; and the entry a heading
// calls for.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/scenarios/holding.hpp"
#include "fake_carrier.hpp"
#include "kinematic.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::HoldEntry;

constexpr double fix_lat = -34.8;
constexpr double fix_lon = -58.5;

// An aeroplane `nm` from the fix on the bearing `from_deg`, heading `heading`.
KinematicPilot pilot_from(double from_deg, double nm, double heading) {
  const double b = from_deg * std::numbers::pi / 180.0;
  KinematicPilot p{fix_lat + nm * std::cos(b) / 60.0,
                   fix_lon + nm * std::sin(b) / (60.0 * std::cos(fix_lat * std::numbers::pi / 180.0)),
                   heading, t0};
  return p;
}

sc::HoldTracker fly(const KinematicPilot& p, bool right_turns = true) {
  sc::HoldTracker t(fix_lat, fix_lon, 360.0, right_turns);
  for (const sc::FlightSample& s : p.samples) {
    t.update(s.time_ms, s.latitude_deg, s.longitude_deg, std::fmod(s.heading_mag_deg + s.true_minus_mag_deg, 360.0),
             s.heading_mag_deg, s.roll_deg, s.indicated_airspeed_kt);
  }
  return t;
}

// Over the fix on the inbound course, a right turn, a minute outbound, a right turn back.
void lap(KinematicPilot& p) {
  p.straight_past(fix_lat, fix_lon, 0.05);
  p.turn(180);
  p.straight(60);
  p.turn(180);
}

KinematicPilot direct_entry(double arrival_heading = 359.6) {
  KinematicPilot p = pilot_from(180, 3, arrival_heading);
  p.straight_past(fix_lat, fix_lon, 0.05);
  p.turn(std::fmod(180.0 - p.heading_deg + 360.0, 360.0));  // right, onto the outbound course
  p.straight(60);
  p.turn(180);
  p.straight(5);  // wings level on the inbound course: the entry is complete
  return p;
}

TEST(ScenariosHold, EntriesFlownAreRecognised) {
  struct Row {
    std::string what;
    KinematicPilot pilot;
    std::optional<HoldEntry> entry;
  };
  // Parallel: from heading 200 a left turn to the outbound course, a minute,
  // then a left turn back onto the inbound course.
  KinematicPilot parallel = pilot_from(20, 3, 200);
  parallel.straight_past(fix_lat, fix_lon, 0.05);
  parallel.turn(-20);
  parallel.straight(60);
  parallel.turn(-180);
  parallel.straight(5);
  // Offset: from heading 150, a minute on the teardrop heading, then a right turn inbound.
  KinematicPilot offset = pilot_from(330, 3, 150);
  offset.straight_past(fix_lat, fix_lon, 0.05);
  offset.straight(60);
  offset.turn(210);
  offset.straight(5);
  // Straight through: never turned away from the inbound course.
  KinematicPilot through = pilot_from(180, 3, 0);
  through.straight_past(fix_lat, fix_lon, 3);
  const std::vector<Row> table = {
      {"direct", direct_entry(), HoldEntry::direct},
      {"parallel", parallel, HoldEntry::parallel},
      {"offset", offset, HoldEntry::offset},
      {"straight through", through, std::nullopt},
  };
  for (const Row& r : table) {
    const sc::HoldMetrics m = fly(r.pilot).metrics();
    EXPECT_EQ(m.entry, r.entry) << r.what;
    EXPECT_EQ(m.speed_max_kt, 90U) << r.what;
  }
  EXPECT_FALSE(fly(through).metrics().outbound_min_s.has_value()) << "no legs timed without an entry";
}

TEST(ScenariosHold, ArrivalHeadingOnceMoreThan1Point2NmPast) {
  struct Row {
    double heading;
    std::uint32_t arrival;
  };
  for (const Row& r : std::vector<Row>{{359.6, 360}, {0.4, 360}, {0.6, 1}, {90.5, 91}}) {
    KinematicPilot p = pilot_from(std::fmod(r.heading + 180.0, 360.0), 3, r.heading);
    p.straight_past(fix_lat, fix_lon, 1.1);
    EXPECT_EQ(fly(p).metrics().arrival_heading_deg, std::nullopt) << r.heading << ": not yet 1.2 nm past";
    p.straight(10);
    EXPECT_EQ(fly(p).metrics().arrival_heading_deg, r.arrival) << r.heading;
  }
}

TEST(ScenariosHold, LegsTimedFromAbeamAndOverTheFix) {
  KinematicPilot p = direct_entry();
  for (int i = 0; i < 3; ++i) lap(p);
  const sc::HoldMetrics m = fly(p).metrics();
  // A minute outbound from the end of the turn; the leg counts from abeam the fix.
  ASSERT_TRUE(m.outbound_min_s && m.outbound_max_s);
  EXPECT_GE(*m.outbound_min_s, 56U);
  EXPECT_LE(*m.outbound_max_s, 60U);
  ASSERT_TRUE(m.inbound_min_s && m.inbound_max_s);
  EXPECT_GE(*m.inbound_min_s, 56U);
  EXPECT_LE(*m.inbound_max_s, 62U);
}

// A tracker past its entry, fed outbound legs of the given lengths far from
// the fix (no abeam, no passage), each ended by a turn.
sc::HoldMetrics outbound_legs(const std::vector<std::uint64_t>& legs_ms) {
  sc::HoldTracker t = fly(direct_entry());
  const double lat = fix_lat - 3.0 / 60.0;
  std::uint64_t now = t0 + 10'000'000;
  for (std::uint64_t leg : legs_ms) {
    t.update(now, lat, fix_lon, 180, 180, 0, 90);
    t.update(now + leg, lat, fix_lon, 180, 180, 25, 90);
    now += leg + 1000;
  }
  return t.metrics();
}

TEST(ScenariosHold, LegRoundingAndTheTwelveLegLimit) {
  const sc::HoldMetrics m = outbound_legs({9'999, 10'000, 10'499});
  EXPECT_EQ(m.outbound_min_s, 10U);
  EXPECT_EQ(m.outbound_max_s, 10U);
  EXPECT_EQ(outbound_legs({10'500}).outbound_max_s, 11U);
  std::vector<std::uint64_t> thirteen(12, 20'000);
  thirteen.push_back(90'000);
  EXPECT_EQ(outbound_legs(thirteen).outbound_max_s, 20U) << "the 13th leg is not recorded";
  EXPECT_EQ(outbound_legs({}).outbound_min_s, std::nullopt);
}

TEST(ScenariosLaps, PassesInTheReferenceDirectionAfterTheArrival) {
  KinematicPilot p = direct_entry();
  for (int i = 0; i < 3; ++i) lap(p);
  sc::LapCounter laps(fix_lat, fix_lon, 360);
  for (const auto& s : p.samples) laps.update(s.latitude_deg, s.longitude_deg, s.heading_mag_deg);
  EXPECT_EQ(laps.laps(), 3U) << "the arrival counts no lap";

  struct Row {
    std::string what;
    double heading;
    double offset_nm;  // beside the centre
    std::uint32_t laps;
  };
  const std::vector<Row> table = {
      {"60 degrees off", 60, 0.1, 1},
      {"61 degrees off", 61, 0.1, 0},
      {"never within 0.75 nm", 0, 0.8, 0},
      {"within 0.7 nm", 0, 0.7, 1},
  };
  for (const Row& r : table) {
    sc::LapCounter c(fix_lat, fix_lon, 360);
    // The arrival, then one pass on the row's heading and offset.
    for (double n = -2; n <= 2; n += 0.01) c.update(fix_lat + n / 60.0, fix_lon, 0);
    const double h = r.heading * std::numbers::pi / 180.0;
    const double coslat = std::cos(fix_lat * std::numbers::pi / 180.0);
    for (double n = -2; n <= 2; n += 0.01) {
      const double north = n * std::cos(h) - r.offset_nm * std::sin(h);
      const double east = n * std::sin(h) + r.offset_nm * std::cos(h);
      c.update(fix_lat + north / 60.0, fix_lon + east / (60.0 * coslat), r.heading);
    }
    EXPECT_EQ(c.laps(), r.laps) << r.what;
  }
}

TEST(ScenariosHold, HoldStepCompletesByItsLapsWithTheHoldMetrics) {
  sc::Executor ex = sc::Executor::create(
      plan_from(R"({"id":"plan-h","departure":"SADF","destination":"SADF","steps":[
        {"id":"hld-1","action":{"kind":"command","command":{"kind":"holding","navaid":"ROS",
          "inboundCourseDeg":360,"turn":"right"}},"holdLaps":2,"completion":"report"}]})"),
      "run-1", 1, t0);
  FakeCarrier c{ex, {}, {}};
  c.answers.emplace_back(sc::outcome::Delivered{"hold over ROS", false, std::nullopt,
                                                sc::DeliveryFix{fix_lat, fix_lon, 360, true}});
  KinematicPilot p = direct_entry();
  for (int i = 0; i < 3; ++i) lap(p);
  c.tick(p.samples.front());
  c.start(t0);
  for (const auto& s : p.samples) {
    c.tick(s);
    if (ex.state() != sc::RunState::running) break;
  }
  ASSERT_EQ(ex.state(), sc::RunState::completed);
  const auto& progress = ex.run().steps[0];
  EXPECT_EQ(progress.completed_by, avrel::efb::CompletedBy::auto_);
  ASSERT_TRUE(progress.metrics.has_value());
  const auto& m = *progress.metrics;
  EXPECT_EQ(m.hold_laps, 2U);
  EXPECT_EQ(m.hold_entry_flown, HoldEntry::direct);
  EXPECT_EQ(m.hold_arrival_heading_deg, 360U);
  EXPECT_EQ(m.hold_speed_max_kt, 90U);
  EXPECT_TRUE(m.hold_outbound_min_s.has_value());
  EXPECT_TRUE(m.hold_inbound_min_s.has_value());
}

TEST(ScenariosHold, EntryForAHeading) {
  struct Row {
    double heading;
    bool right;
    HoldEntry entry;
    std::optional<HoldEntry> other;
  };
  const std::vector<Row> table = {
      {200, true, HoldEntry::parallel, std::nullopt},
      {178, true, HoldEntry::offset, HoldEntry::parallel},
      {292, true, HoldEntry::direct, HoldEntry::parallel},
      {107, true, HoldEntry::direct, HoldEntry::offset},
      {112, true, HoldEntry::offset, HoldEntry::direct},
      {286, true, HoldEntry::parallel, HoldEntry::direct},
      {182, true, HoldEntry::parallel, HoldEntry::offset},
      {30, true, HoldEntry::direct, std::nullopt},
      {160, false, HoldEntry::parallel, std::nullopt},  // mirrored: d = 200
      {182, false, HoldEntry::offset, HoldEntry::parallel},
  };
  for (const Row& r : table) {
    const auto [entry, other] = sc::holding::entry_for_heading(r.heading, 360, r.right);
    EXPECT_EQ(entry, r.entry) << r.heading << (r.right ? " right" : " left");
    EXPECT_EQ(other, r.other) << r.heading << (r.right ? " right" : " left");
  }
}

}  // namespace
