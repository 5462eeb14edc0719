// The injection safety rule at its bounds: ground speed, the after-take-off
// height window and climb, the heights in and out of critical steps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/failures.hpp"
#include "avrel/scenarios/splitmix.hpp"

namespace {

namespace sc = avrel::scenarios;
namespace tp = avrel::efb::transit_plan;
using avrel::efb::EmergencyKind;
using K = EmergencyKind;

// The landing and approach kinds stand for the critical steps in the bounds table, enroute for an
// ordinary one, and none for having no current step at all.
enum class StepKind { none, enroute, landing, approach };

// The none kind shares the enroute branch only so that a valid step exists. The bounds test passes
// a null pointer for that kind, so the step built here is not looked at.
tp::PlanStep step_of(StepKind k) {
  tp::PlanStep s;
  s.id = "step-1";
  switch (k) {
    case StepKind::none:
    case StepKind::enroute: s.action = tp::action::Phase{tp::StepPhase::enroute}; break;
    case StepKind::landing: s.action = tp::action::Phase{tp::StepPhase::circuitAndLanding}; break;
    case StepKind::approach: s.action = tp::action::Command{avrel::efb::command::Approach{}}; break;
  }
  return s;
}

// The rows below fill this aggregate by position, so the order of the fields is part of the table.
// A field added or moved here shifts the meaning of each row.
struct FailureCase {
  std::string what;
  K kind;
  bool on_ground;
  double gs_kt;
  double agl_ft;
  double vs_fpm;
  StepKind step;
  bool after_takeoff;
  bool allowed;
};

// Most limits are pinned by a pair of rows, one on each side. Ground speed must be below 30 kt,
// since 29 passes and 30 fails, while the height limits count as allowed: 300 and 800 ft after
// take-off, 1500 ft for engines, 500 ft for other failures. The climb limit is only bracketed,
// with 100 fpm refused and 150 fpm accepted. The NaN rows need a refusal: a comparison with NaN is
// false, so a test written as "too low, then refuse" would let them through.
TEST(ScenariosMayInject, BoundsTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<FailureCase> table = {
      {"ground 29 kt instrument", K::pitotBlockage, true, 29, 0, 0, StepKind::enroute, false, true},
      {"ground 30 kt instrument", K::pitotBlockage, true, 30, 0, 0, StepKind::enroute, false, false},
      {"ground 29 kt weather", K::turbulence, true, 29, 0, 0, StepKind::none, false, true},
      {"ground engine", K::engineFire, true, 0, 0, 0, StepKind::enroute, false, false},
      {"ground electrical", K::electricalFailure, true, 0, 0, 0, StepKind::enroute, false, false},
      {"efato 800 ft", K::engineFailureAfterTakeoff, false, 80, 800, 500, StepKind::none, true, true},
      {"efato 801 ft", K::engineFailureAfterTakeoff, false, 80, 801, 500, StepKind::none, true, false},
      {"efato 300 ft", K::engineFailureAfterTakeoff, false, 80, 300, 500, StepKind::none, true, true},
      {"efato 299 ft", K::engineFailureAfterTakeoff, false, 80, 299, 500, StepKind::none, true, false},
      {"efato 100 fpm", K::engineFailureAfterTakeoff, false, 80, 600, 100, StepKind::none, true, false},
      {"efato 150 fpm", K::engineFailureAfterTakeoff, false, 80, 600, 150, StepKind::none, true, true},
      {"efato not after take-off", K::engineFailureAfterTakeoff, false, 80, 600, 500, StepKind::none, false, false},
      {"engine 1500 ft", K::engineFailure, false, 100, 1500, 0, StepKind::enroute, false, true},
      {"engine 1499 ft", K::engineFailure, false, 100, 1499, 0, StepKind::enroute, false, false},
      {"engine critical step", K::partialPower, false, 100, 5000, 0, StepKind::approach, false, false},
      {"other 500 ft", K::alternatorFailure, false, 100, 500, 0, StepKind::enroute, false, true},
      {"other 499 ft", K::alternatorFailure, false, 100, 499, 0, StepKind::none, false, false},
      {"other critical 1499 ft", K::flapFailure, false, 100, 1499, 0, StepKind::landing, false, false},
      {"other critical 1500 ft", K::flapFailure, false, 100, 1500, 0, StepKind::landing, false, true},
      {"weather airborne low", K::windIncrease, false, 100, 10, 0, StepKind::landing, false, true},
      {"NaN height", K::vacuumFailure, false, 100, nan, 0, StepKind::enroute, false, false},
      {"NaN height engine", K::engineFire, false, 100, nan, 0, StepKind::enroute, false, false},
      {"unknown", K::unknown, false, 100, 5000, 0, StepKind::enroute, false, false},
  };
  // Each row gets a fresh sample, so fields the table does not name keep their defaults and
  // nothing carries over from the row before.
  for (const FailureCase& c : table) {
    sc::FlightSample s;
    s.on_ground = c.on_ground;
    s.groundspeed_kt = c.gs_kt;
    s.agl_ft = c.agl_ft;
    s.vertical_speed_fpm = c.vs_fpm;
    const tp::PlanStep step = step_of(c.step);
    // The address of the local step is valid only for this pass of the loop, which is enough
    // because the call is made on the next line.
    const tp::PlanStep* p = c.step == StepKind::none ? nullptr : &step;
    EXPECT_EQ(sc::failures::may_inject(c.kind, s, p, c.after_takeoff), c.allowed) << c.what;
  }
}

// At 5000 ft the height is above each floor in the bounds table, so the pause is what has to cause
// the refusal. The three kinds cover one weather drill, one system failure and one engine failure,
// which follow different height rules.
TEST(ScenariosMayInject, NothingWhilePaused) {
  sc::FlightSample s;
  s.paused = true;
  s.agl_ft = 5000;
  for (K k : {K::turbulence, K::radioFailure, K::engineFailure}) {
    EXPECT_FALSE(sc::failures::may_inject(k, s, nullptr, false));
  }
}

using W = sc::DatarefWrite;

TEST(ScenariosDatarefWrite, FromValueRoundsHalvesAwayAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, std::int64_t>> table = {
      {1.2427, 1243}, {0.0005, 1}, {-0.0005, -1}, {0.0004999, 0}, {6, 6000},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()}, {nan, 0}};
  for (const auto& [v, milli] : table) EXPECT_EQ(W::from_value("x", -1, v).value_milli, milli) << v;
}

// Reference values from the independent Python SplitMix64: seed 7 draws
// u = 0.3898297483912715 first.
TEST(ScenariosFailureWrites, EachKindWritesItsDatarefs) {
  // Two layers are given where the wind drill writes three, which exercises the fallback. With
  // seed 7 the increase is 15 + 10 × 0.3898 = 18.898 kt, so the layers become 28.898, 38.898 and,
  // from base 0, 18.898.
  sc::FlightSample s;
  s.winds_aloft = {{1000, 10}, {3000, 20}};  // the third layer is missing: base 0
  struct Row {
    K kind;
    std::uint32_t engine;
    std::vector<W> writes;
  };
  // This write closes the list of each weather kind. The lists are compared as vectors, so its
  // place after the region values is checked as well as its presence.
  const W now{"sim/weather/region/update_immediately", -1, 1000};
  // The engine number becomes the last character of the dataref name. Engine 11 gives 7, so a
  // number that is too large is held at the last engine; wrapping round eight would have given 3.
  const std::vector<Row> table = {
      {K::engineFailure, 1, {{"sim/operation/failures/rel_engfai1", -1, 6000}}},
      {K::engineFailureAfterTakeoff, 0, {{"sim/operation/failures/rel_engfai0", -1, 6000}}},
      {K::engineFailure, 11, {{"sim/operation/failures/rel_engfai7", -1, 6000}}},
      {K::engineFire, 2, {{"sim/operation/failures/rel_engfir2", -1, 6000}}},
      {K::magnetoFailure, 0, {{"sim/operation/failures/rel_magLFT0", -1, 6000}}},
      {K::alternatorFailure, 3, {{"sim/operation/failures/rel_genera3", -1, 6000}}},
      {K::electricalFailure, 0, {{"sim/operation/failures/rel_esys", -1, 6000}}},
      {K::radioFailure, 0, {{"sim/operation/failures/rel_com1", -1, 6000}}},
      {K::smokeInCockpit, 0, {{"sim/operation/failures/rel_smoke_cpit", -1, 6000}}},
      {K::flapFailure, 0, {{"sim/operation/failures/rel_flap_act", -1, 6000}}},
      {K::partialPower, 0, {{"sim/aircraft/engine/acf_throtmax_FWD", -1, 578}}},
      {K::windIncrease, 0,
       {{"sim/weather/region/wind_speed_msc", 0, 28898}, {"sim/weather/region/wind_speed_msc", 1, 38898},
        {"sim/weather/region/wind_speed_msc", 2, 18898}, now}},
      {K::gustIncrease, 0,
       {{"sim/weather/region/shear_speed_msc", 0, 11949}, {"sim/weather/region/shear_speed_msc", 1, 11949},
        {"sim/weather/region/shear_speed_msc", 2, 11949}, now}},
      {K::turbulence, 0,
       {{"sim/weather/region/turbulence", 0, 4780}, {"sim/weather/region/turbulence", 1, 4780},
        {"sim/weather/region/turbulence", 2, 4780}, now}},
      {K::visibilityDrop, 0, {{"sim/weather/region/visibility_reported_sm", -1, 2349}, now}},
      {K::unknown, 0, {}},
  };
  for (const Row& c : table) {
    // A new generator for each row makes the first draw the same throughout, so the expected
    // numbers do not depend on the order of the rows.
    sc::SplitMix64 rng(7);
    EXPECT_EQ(sc::failures::writes_for_emergency(c.kind, c.engine, s, rng), c.writes)
        << static_cast<int>(c.kind);
    // Only partial power and the weather kinds draw, once each.
    const bool draws = c.kind == K::partialPower || sc::failures::is_weather_kind(c.kind);
    // Comparing the states catches a draw too many or too few even when the writes are right. Such
    // a slip would shift each later draw from the same generator and change what a seed replays.
    sc::SplitMix64 ref(7);
    if (draws) ref.next();
    EXPECT_EQ(rng.state(), ref.state()) << static_cast<int>(c.kind);
  }
}

// X-Plane 12 keeps these two datarefs in knots: what is written is the wind
// the drill announces, each layer's current wind plus 15 to 25 kt, gusts of
// 10 to 15 kt. Metres per second would have lowered a wind above 16 to 27 kt.
TEST(ScenariosFailureWrites, WindDrillsWriteTheKnotsTheyAnnounce) {
  struct Row {
    std::vector<std::pair<double, double>> winds;  // (altitude ft, speed kt) per layer
    std::uint64_t seed;
  };
  // The rows cover no reported layers, light winds and strong winds. The last is the telling one
  // for units: 60 kt plus at least 15 is 75 kt, which in metres per second is about 38.6, a number
  // below the 60 already there.
  const std::vector<Row> table = {
      {{}, 7},
      {{{1000, 5}, {3000, 12}, {6000, 20}}, 1},
      {{{1000, 30}, {3000, 45}, {6000, 60}}, 42},
  };
  for (const Row& r : table) {
    sc::FlightSample s;
    s.winds_aloft = r.winds;
    // A second generator with the same seed foretells the single draw the code under test will
    // make, so the expected speeds need no fixed numbers. Wind and gust each start from their own
    // generator and therefore share this u.
    sc::SplitMix64 probe(r.seed);
    const double u = probe.uniform();
    const double increase_kt = 15 + 10 * u, gust_kt = 10 + 5 * u;
    sc::SplitMix64 wind_rng(r.seed);
    const auto wind = sc::failures::writes_for_emergency(K::windIncrease, 0, s, wind_rng);
    // Three layers and the immediate update make four. The check must stop the test, because the
    // loop below indexes the first three entries.
    ASSERT_EQ(wind.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
      const double current = i < r.winds.size() ? r.winds[i].second : 0.0;
      // Rounding to thousandths moves a value by at most 0.0005 kt, so a tolerance of 0.001 leaves
      // room for it and for little else.
      EXPECT_NEAR(static_cast<double>(wind[i].value_milli) / 1000.0, current + increase_kt, 0.001)
          << "layer " << i << " from " << current << " kt";
      EXPECT_GT(static_cast<double>(wind[i].value_milli) / 1000.0, current) << "the drill never lowers the wind";
    }
    sc::SplitMix64 gust_rng(r.seed);
    const auto gust = sc::failures::writes_for_emergency(K::gustIncrease, 0, s, gust_rng);
    ASSERT_EQ(gust.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(gust[i].dataref, "sim/weather/region/shear_speed_msc");
      EXPECT_NEAR(static_cast<double>(gust[i].value_milli) / 1000.0, gust_kt, 0.001);
    }
  }
}

TEST(ScenariosFailureWrites, MinimaWeatherAndItsRestoreList) {
  // The base is 138.983 ft, or 42.362 m, stored as 42362. The tops lie 609.6 m higher, which is
  // 2000 ft, giving 651962.
  sc::SplitMix64 rng(7);
  // minima 0: the base 100 + 100 × 0.3898 ft above sea level.
  const std::vector<W> expected = {{"sim/weather/region/cloud_base_msl_m", 0, 42362},
                                   {"sim/weather/region/cloud_tops_msl_m", 0, 651962},
                                   {"sim/weather/region/cloud_coverage_percent", 0, 1000},
                                   {"sim/weather/region/visibility_reported_sm", -1, 1243},
                                   {"sim/weather/region/update_immediately", -1, 1000}};
  EXPECT_EQ(sc::failures::writes_for_minima(0, rng), expected);
  // The list names the weather values that were changed but not update_immediately, which the
  // minima writes also set.
  EXPECT_EQ(sc::failures::minima_restore_list(false),
            (std::vector<std::string>{"sim/weather/region/cloud_base_msl_m", "sim/weather/region/cloud_tops_msl_m",
                                      "sim/weather/region/cloud_coverage_percent",
                                      "sim/weather/region/visibility_reported_sm"}));
  EXPECT_EQ(sc::failures::minima_restore_list(true).size(), 3U) << "the dropped visibility stays";
}

// A count of 0 must still yield engine 0, so a sample without a known count cannot cause a
// division or range by zero.
TEST(ScenariosFailureWrites, EngineChoiceIsBoundedByTheEngineCount) {
  sc::FlightSample s;
  for (std::uint32_t count : {0U, 1U}) {
    s.engine_count = count;
    sc::SplitMix64 rng(3);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sc::failures::pick_engine(s, rng), 0U) << count;
  }
  // Twelve engines are cut to eight, matching the suffixes 0 to 7 that the failure datarefs use.
  // The seed is fixed, so the 400 draws give the same result on each run, and they are plenty for
  // all eight to turn up.
  s.engine_count = 12;
  sc::SplitMix64 rng(3);
  std::vector<bool> seen(8, false);
  for (int i = 0; i < 400; ++i) {
    const std::uint32_t e = sc::failures::pick_engine(s, rng);
    // This stops the test before an engine number out of range could index past the end of seen.
    ASSERT_LT(e, 8U);
    seen[e] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 8);
}

// The number in each id equals the position in the vector, which is also the index that
// candidate_steps and the schedule report.
std::vector<tp::PlanStep> steps_of(const std::vector<tp::StepAction>& actions) {
  std::vector<tp::PlanStep> out;
  for (const auto& a : actions) {
    tp::PlanStep s;
    s.id = "step-" + std::to_string(out.size());
    s.action = a;
    out.push_back(s);
  }
  return out;
}

TEST(ScenariosEmergencySchedule, CandidatesAndDraws) {
  namespace cmd = avrel::efb::command;
  const auto steps = steps_of({tp::action::Clearance{"SADF", {}, {}, {}, {}},
                               tp::action::Phase{tp::StepPhase::taxiAndTakeoff},
                               tp::action::Phase{tp::StepPhase::enroute},
                               tp::action::Command{cmd::Approach{}},
                               tp::action::Manoeuvre{},
                               tp::action::Phase{tp::StepPhase::circuitAndLanding},
                               tp::action::Phase{tp::StepPhase::taxiToParking}});
  using V = std::vector<std::size_t>;
  // Weather may fall on any step but the final taxi, index 6. The failure after take-off fits only
  // the take-off step, and an engine fire skips the ground phases and the critical steps 3 and 5.
  // An unknown kind gets the same steps as the fire here, though may_inject refuses it in flight.
  EXPECT_EQ(sc::failures::candidate_steps(steps, K::turbulence), (V{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(sc::failures::candidate_steps(steps, K::engineFailureAfterTakeoff), (V{1}));
  EXPECT_EQ(sc::failures::candidate_steps(steps, K::engineFire), (V{2, 4}));
  EXPECT_EQ(sc::failures::candidate_steps(steps, K::unknown), (V{2, 4}));

  // More emergencies than free steps: shorter, one per step, sorted.
  sc::SplitMix64 rng(11);
  // Five emergencies are asked for, but only steps 2 and 4 can take these kinds. Which kind lands
  // on which step is left to the draw.
  const auto schedule = sc::failures::plan_emergency_schedule({K::engineFire, K::vacuumFailure}, 5, steps, rng);
  ASSERT_EQ(schedule.size(), 2U);
  EXPECT_EQ(schedule[0].first, 2U);
  EXPECT_EQ(schedule[1].first, 4U);
  // Five kind draws and two step draws.
  sc::SplitMix64 ref(11);
  // A kind is drawn for each of the five requests, even after the steps have run out, while a step
  // is drawn only for the two that find one free: 5 + 2 = 7.
  for (int i = 0; i < 7; ++i) ref.next();
  EXPECT_EQ(rng.state(), ref.state());
  // An empty pool and a count of zero must return before any draw. Both calls share this
  // generator, and its state starts equal to the seed, so the final check for 11 covers them
  // together.
  sc::SplitMix64 none(11);
  EXPECT_TRUE(sc::failures::plan_emergency_schedule({}, 3, steps, none).empty());
  EXPECT_TRUE(sc::failures::plan_emergency_schedule({K::turbulence}, 0, steps, none).empty());
  EXPECT_EQ(none.state(), 11U);
}

}  // namespace
