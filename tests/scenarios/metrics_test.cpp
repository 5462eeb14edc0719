// Step metrics from synthetic samples: when each measure starts, what is
// ignored, rounding, stalls and recovery, and touchdowns on the real runway
// thresholds of SADF's neighbour SAEZ (Ezeiza, from the X-Plane scenery in
// shared/realdata), checked against distances computed with GeographicLib.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/scenarios/metrics.hpp"

namespace {

namespace sc = avrel::scenarios;
// The moment the step under test is delivered. Sample times in this file are offsets from it.
constexpr std::uint64_t start = 1'780'000'010'000;

// The ground lies at 100 ft, so the default sample is 2900 ft above it. Tests overwrite just the
// fields they are about.
sc::FlightSample air(std::uint64_t at_ms, double altitude_ft = 3000) {
  sc::FlightSample s;
  s.time_ms = start + at_ms;
  s.altitude_ft = altitude_ft;
  s.agl_ft = altitude_ft - 100;
  s.indicated_airspeed_kt = 100;
  return s;
}

// Builds a new measure on each call and replays the samples in order, so a test can extend its
// list and measure again without carrying state over. Without a reference there is no arc to
// measure against.
sc::StepMeasure measure(sc::StepTargets t, const std::vector<sc::FlightSample>& samples,
                        std::optional<sc::MetricsReference> ref = std::nullopt) {
  sc::StepMeasure m(t, start, ref);
  for (const auto& s : samples) m.accumulate(s);
  return m;
}

TEST(ScenariosMetrics, MeasuresStartNearTheTargetOrAfterAMinute) {
  sc::StepTargets t;
  t.altitude_ft = 3000;
  std::vector<sc::FlightSample> distant;
  // The 59 samples, from 0 to 58 s, are all 500 ft off the target: too far to start the measure
  // early, and a minute has not yet passed.
  for (std::uint64_t ms = 0; ms < 59'000; ms += 1000) distant.push_back(air(ms, 3500));
  EXPECT_EQ(measure(t, distant).metrics(start + 59'000).altitude_dev_max_ft, std::nullopt);
  distant.push_back(air(60'000, 3500));
  const auto m = measure(t, distant).metrics(start + 60'000);
  EXPECT_EQ(m.altitude_dev_max_ft, 500U);
  EXPECT_EQ(m.altitude_dev_mean_ft, 500U);
  // The sample count includes the 59 taken before the altitude measure began.
  EXPECT_EQ(m.samples, 60U);

  // The first sample is 80 ft off, near enough to start at once. From then on the 300 ft excursion
  // counts, although it is further away than the sample that started the measure.
  std::vector<sc::FlightSample> close_by = {air(0, 3080), air(1000, 3300), air(2000, 3000)};
  const auto n = measure(t, close_by).metrics(start + 2000);
  EXPECT_EQ(n.altitude_dev_max_ft, 300U);
  EXPECT_EQ(n.altitude_dev_mean_ft, 127U);  // (80 + 300 + 0) / 3 = 126.7
}

TEST(ScenariosMetrics, IgnoredSamplesAndDuration) {
  sc::StepTargets t;
  t.speed_kt = 100;
  sc::FlightSample before = air(0);
  // One millisecond before delivery, so it belongs to the step before and must not be counted.
  before.time_ms = start - 1;
  sc::FlightSample paused = air(1000);
  paused.paused = true;
  const auto m = measure(t, {before, paused}).metrics(start + 500);
  EXPECT_EQ(m.samples, 0U);
  EXPECT_EQ(m.speed_dev_max_kt, std::nullopt);
  // Delivered at 10,000 ms, last sample at 70,999, completed at 70,500.
  const auto d = measure(t, {air(60'999)}).metrics(start + 60'500);
  // Neither the 60.999 s of the last sample nor the 60.5 s passed to metrics() may be rounded up
  // to 61.
  EXPECT_EQ(d.duration_s, 60U);
}

TEST(ScenariosMetrics, SpeedBelowAndAboveTheTarget) {
  sc::StepTargets t;
  t.speed_kt = 100;
  sc::FlightSample slow = air(0), fast = air(1000), on = air(2000);
  slow.indicated_airspeed_kt = 95;  // starts the measure (within 10 kt)
  fast.indicated_airspeed_kt = 88;
  on.indicated_airspeed_kt = 104;
  // The differences from 100 kt are 5 below, 12 below and 4 above. The two sides are kept apart,
  // and the overall maximum is the larger of them, 12.
  const auto m = measure(t, {slow, fast, on}).metrics(start + 2000);
  EXPECT_EQ(m.speed_dev_max_kt, 12U);
  EXPECT_EQ(m.speed_below_target_max_kt, 12U);
  EXPECT_EQ(m.speed_above_target_max_kt, 4U);
}

TEST(ScenariosMetrics, TurnsBankAndRollout) {
  // The targets are derived from a plan step instead of being set by hand, so this also checks
  // that a steep turn with no bank given gets 45°.
  const auto targets = sc::step_targets([] {
    avrel::efb::transit_plan::PlanStep s;
    avrel::efb::transit_plan::action::Manoeuvre m;
    m.manoeuvre = avrel::efb::transit_plan::ManoeuvreKind::steepTurn;
    m.heading_deg = 90;
    s.action = m;
    return s;
  }());
  EXPECT_EQ(targets.bank_deg, 45.0);
  EXPECT_EQ(targets.manoeuvre_class, 1);
  std::vector<sc::FlightSample> turn;
  const double rolls[] = {0, 20, 44, 46, 47, 45, 20, 3};
  for (std::size_t i = 0; i < std::size(rolls); ++i) {
    sc::FlightSample s = air(i * 1000);
    s.roll_deg = rolls[i];
    // Nearly 90° from the heading of 90 in the plan, so a heading measure taken by mistake would
    // show up in the check below.
    s.heading_mag_deg = 0.4;
    turn.push_back(s);
  }
  const auto m = measure(targets, turn).metrics(start + 8000);
  EXPECT_EQ(m.heading_dev_max_deg, std::nullopt) << "a turning manoeuvre's heading is not held";
  EXPECT_EQ(m.bank_max_deg, 47U);
  // The rolls of 0 and 3 are left out as level flight.
  EXPECT_EQ(m.bank_mean_deg, 37U);  // (20 + 44 + 46 + 47 + 45 + 20) / 6
  // The largest difference from 45° while established in the turn is 47 - 45. The 20° passed
  // through on the way in and out would give 25, so those samples must not count here.
  EXPECT_EQ(m.bank_dev_max_deg, 2U);
  // 0.4 rounds to 0, which is reported as 360.
  EXPECT_EQ(m.rollout_heading_deg, 360U);
}

TEST(ScenariosMetrics, StallWarningAndRecovery) {
  sc::StepTargets t;
  t.slow_flight_or_stall = true;
  t.recovery = sc::RecoveryKind::stall;
  // One sample with the warning on and the nose at 18°, then 3 s of samples at 2° and a slight
  // descent. The two variants differ only in whether the warning goes on, so that alone decides
  // the recovery.
  const auto flight = [](bool warning_stays) {
    std::vector<sc::FlightSample> out;
    sc::FlightSample stall = air(0);
    stall.stall_warning = true;
    stall.pitch_deg = 18;
    out.push_back(stall);
    for (std::uint64_t ms = 1000; ms <= 4000; ms += 200) {
      sc::FlightSample s = air(ms);
      s.pitch_deg = 2;
      s.vertical_speed_fpm = -150;
      s.stall_warning = warning_stays;
      out.push_back(s);
    }
    return out;
  };
  const auto recovered = measure(t, flight(false));
  EXPECT_TRUE(recovered.recovered());
  EXPECT_EQ(recovered.metrics(start + 4000).stall_warning, true);
  EXPECT_EQ(recovered.metrics(start + 4000).recovered, true);
  EXPECT_EQ(measure(t, flight(true)).metrics(start + 4000).recovered, false);
  // With no recovery asked for, the result is empty and not false, even though the same flight
  // would count as recovered.
  EXPECT_EQ(measure(sc::StepTargets{}, flight(false)).metrics(start).recovered, std::nullopt);
}

TEST(ScenariosMetrics, CourseGlidePathAndArcToTwoDecimals) {
  sc::StepTargets t;
  t.course_deviation = true;
  t.glide_path = true;
  std::vector<sc::FlightSample> approach;
  const double course[] = {1.5, 0.8, 0.333, 0.5};
  const double glide[] = {2.0, 0.456, 0.2, 0.1};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first sample is 2900 ft above the ground and the others 800 ft, which keeps its glide
    // path deviation of 2.0 dots out of the maximum.
    sc::FlightSample s = air(i * 1000, i == 0 ? 3000 : 900);
    s.course_deviation_dots = course[i];
    s.glideslope_deviation_dots = glide[i];
    // 2.1 nm north of the reference point, against an arc of 2.0 nm, gives the deviation of 0.1
    // expected below.
    s.latitude_deg = -34.8 + 2.1 / 60.0;
    s.longitude_deg = -58.5;
    approach.push_back(s);
  }
  const auto m = measure(t, approach, sc::MetricsReference{-34.8, -58.5, 2.0});
  const auto metrics = m.metrics(start + 4000);
  EXPECT_EQ(metrics.course_dev_max_dots, 0.8) << "measured from within one dot";
  // (0.8 + 0.333 + 0.5) / 3 = 0.544; the opening 1.5 dots lie before the measure starts.
  EXPECT_EQ(metrics.course_dev_mean_dots, 0.54);
  EXPECT_EQ(metrics.glideslope_dev_max_dots, 0.46) << "only below 1000 ft";
  EXPECT_EQ(metrics.arc_dev_max_nm, 0.1);
  EXPECT_EQ(measure(t, approach).metrics(start).arc_dev_max_nm, std::nullopt) << "no arc to fly";
}

// SAEZ runways from the scenery's apt.dat: thresholds, true headings of the
// geodesic between the ends (GeographicLib), widths.
const std::vector<sc::Runway> saez = {
    {-34.81918422, -58.55340482, 102.14267541004912, 57.91},
    {-34.82541916, -58.51823524, 282.12259241365153, 57.91},
    {-34.80840466, -58.53385825, 163.91340933421728, 46.02},
    {-34.83251210, -58.52542675, 343.90859489081134, 46.02},
};

// In the air the sample is 10 ft above the ground, on the ground 0. The true heading is split into
// a magnetic one and a variation that add up to it again: 102 becomes 110 and -8.
sc::FlightSample at(double lat, double lon, std::uint64_t ms, bool ground, double true_heading) {
  sc::FlightSample s = air(ms, ground ? 100 : 110);
  s.latitude_deg = lat;
  s.longitude_deg = lon;
  s.on_ground = ground;
  s.heading_mag_deg = true_heading + 8;
  s.true_minus_mag_deg = -8;
  return s;
}

TEST(ScenariosTouchdown, OffsetsOnRealRunwaysAgainstGeodesics) {
  struct Row {
    std::string what;
    double lat, lon, heading;
    // Empty where no runway should match. The cross distance has no sign: 8 m left is expected as
    // +26.2 ft, while a point short of the threshold has a negative distance along.
    std::optional<double> along_ft, cross_ft;  // GeographicLib
  };
  // The last row has the position of the first, so its heading alone, 35° from runway 11's, has to
  // prevent the match.
  const std::vector<Row> table = {
      {"11: 400 m in, 5 m right", -34.81998664248315, -58.54914196006588, 102.0, 1312.335957997221, 16.404199490531507},
      {"11: 30 m short, 8 m left", -34.81905683755866, -58.55370699983312, 101.0, -98.42519684707555, 26.24671916008777},
      {"17: 250 m in, 12 m left", -34.810539974477116, -58.53297514325458, 165.0, 820.2099737575851, 39.370078746384785},
      {"35 degrees off every runway", -34.81998664248315, -58.54914196006588, 137.2, std::nullopt, std::nullopt},
  };
  sc::StepTargets t;
  t.landing_expected = true;
  for (const Row& r : table) {
    sc::StepMeasure m(t, start, std::nullopt);
    m.runways = saez;
    sc::FlightSample last_air = at(r.lat, r.lon, 0, false, r.heading);
    last_air.agl_ft = 10;
    // The descent takes exactly the second between the two samples, so the touchdown point is the
    // ground sample's position and can be compared with the table directly.
    last_air.vertical_speed_fpm = -600;  // 10 ft at 10 ft/s: down at the ground sample
    m.accumulate(last_air);
    sc::FlightSample ground = at(r.lat, r.lon, 1000, true, r.heading);
    m.accumulate(ground);
    const auto metrics = m.metrics(start + 2000);
    // The vertical speed does not depend on finding a runway, so it is checked before the row
    // without a match is left.
    EXPECT_EQ(metrics.touchdown_vs_fpm, -600) << r.what;
    if (!r.along_ft) {
      EXPECT_EQ(metrics.touchdown_distance_ft, std::nullopt) << r.what;
      continue;
    }
    const auto off = m.touchdown_offsets();
    ASSERT_TRUE(off.has_value()) << r.what;
    // The flat earth of 60 nm a degree against the ellipsoid: within a few
    // tenths of a per cent of the distance from the threshold.
    EXPECT_NEAR(off->first, *r.along_ft, 0.005 * std::fabs(*r.along_ft) + 1.0) << r.what;
    // The allowance grows with the distance along the runway, because a small error in direction
    // moves the point sideways in proportion: 400 m in, it is about 3.1 ft.
    EXPECT_NEAR(off->second, *r.cross_ft, 0.002 * std::fabs(*r.along_ft) + 0.5) << r.what;
    EXPECT_EQ(metrics.touchdown_distance_ft, static_cast<std::int32_t>(std::lround(off->first))) << r.what;
  }
}

TEST(ScenariosTouchdown, PointBetweenTheLastTwoSamples) {
  sc::StepTargets t;
  t.landing_expected = true;
  struct Row {
    double agl_ft, vs_fpm;
    double fraction;
  };
  // The fraction is the time needed to lose the remaining height, over the second between samples:
  // 5 ft at 10 ft/s is 0.5. With no descent rate the ground sample's position is used, and a
  // height already below zero puts the touchdown at the last airborne sample.
  for (const Row& r : std::vector<Row>{{5, -600, 0.5}, {10, -600, 1.0}, {5, 0, 1.0}, {-3, -600, 0.0}}) {
    sc::StepMeasure m(t, start, std::nullopt);
    // Along runway 11's centre line from its threshold, 1000 ft apart.
    const double dlat = -0.000836, dlon = 0.003257;
    m.runways = {saez[0]};
    sc::FlightSample a = at(saez[0].latitude_deg, saez[0].longitude_deg, 0, false, 102);
    a.agl_ft = r.agl_ft;
    a.vertical_speed_fpm = r.vs_fpm;
    m.accumulate(a);
    m.accumulate(at(saez[0].latitude_deg + dlat, saez[0].longitude_deg + dlon, 1000, true, 102));
    const auto off = m.touchdown_offsets();
    ASSERT_TRUE(off.has_value());
    // The full distance is measured with the same code, with the descent rate set to zero so that
    // the touchdown falls on the ground sample. The check is then on the fraction alone, free of
    // any flat-earth error.
    const double full = [&] {
      sc::StepMeasure f(t, start, std::nullopt);
      f.runways = {saez[0]};
      sc::FlightSample b = a;
      b.vertical_speed_fpm = 0;
      f.accumulate(b);
      f.accumulate(at(saez[0].latitude_deg + dlat, saez[0].longitude_deg + dlon, 1000, true, 102));
      return f.touchdown_offsets()->first;
    }();
    EXPECT_NEAR(off->first, r.fraction * full, 0.5) << r.agl_ft << " ft at " << r.vs_fpm;
  }
}

TEST(ScenariosTouchdown, NoTouchdownWithoutLeavingTheGroundAndTheFirstOfEqualRunways) {
  sc::StepTargets t;
  t.landing_expected = true;
  // Both samples are on the ground. A touchdown needs a change from air to ground, so a taxiing
  // aeroplane must not produce one.
  sc::StepMeasure taxi(t, start, std::nullopt);
  taxi.runways = saez;
  taxi.accumulate(at(saez[0].latitude_deg, saez[0].longitude_deg, 0, true, 102));
  taxi.accumulate(at(saez[0].latitude_deg, saez[0].longitude_deg, 1000, true, 102));
  EXPECT_EQ(taxi.metrics(start + 1000).touchdown_vs_fpm, std::nullopt);

  sc::StepMeasure twin(t, start, std::nullopt);
  sc::Runway copy = saez[0];
  copy.width_m = 200;  // the same centre line, so the same offset: the first stays
  twin.runways = {saez[0], copy};
  sc::FlightSample a = at(saez[0].latitude_deg, saez[0].longitude_deg, 0, false, 102);
  twin.accumulate(a);
  twin.accumulate(at(saez[0].latitude_deg, saez[0].longitude_deg, 1000, true, 102));
  ASSERT_TRUE(twin.touchdown_offsets().has_value());
  // The touchdown is at the threshold, which lies on the centre line.
  EXPECT_NEAR(twin.touchdown_offsets()->second, 0.0, 0.01);
  // 100 m from the centre line of a 60 m runway: no match.
  sc::StepMeasure wide(t, start, std::nullopt);
  // 0.0009° of latitude is 0.054 nm, or 100 m. As this runway points due east, all of it lies
  // across the centre line, well beyond the 30 m half width.
  wide.runways = {sc::Runway{saez[0].latitude_deg + 0.0009, saez[0].longitude_deg, 90, 60}};
  wide.accumulate(a);
  wide.accumulate(at(saez[0].latitude_deg, saez[0].longitude_deg, 1000, true, 90));
  EXPECT_EQ(wide.metrics(start + 1000).touchdown_distance_ft, std::nullopt);
  // The touchdown itself is still recorded; just the distances that need a runway are missing.
  EXPECT_TRUE(wide.metrics(start + 1000).touchdown_vs_fpm.has_value());
}

}  // namespace
