// A whole run flown through the fake carrier: a five-step plan (clearance,
// take-off, steep turn, climb, circuit to land on SAEZ runway 11) with a
// pilot who answers late, a pause in the middle, a wind increase from the
// plan's emergencies, and a touchdown measured on the real runway; the same
// seed gives the same effect log, and under real weather the wind is not
// changed.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_carrier.hpp"

namespace {

using namespace scenarios_test;
using avrel::efb::StepStatus;

// The order of the steps matters: fly() steers by their indexes, 0 for the clearance to 4 for the
// landing, and reads the landing's metrics from index 4. With "max" at 1, the test expects exactly
// one wind increase in the log.
const char* const script_plan_text = R"({"id":"plan-f","departure":"SAEZ","destination":"SAEZ","name":"Circuit",
  "emergencies":{"enabled":true,"kinds":["windIncrease"],"max":1},
  "steps":[
    {"id":"clr-1","action":{"kind":"clearance","limit":"SAEZ"},"completion":"readback"},
    {"id":"tko-1","action":{"kind":"phase","phase":"taxiAndTakeoff"},"completion":"auto"},
    {"id":"man-1","action":{"kind":"manoeuvre","manoeuvre":"steepTurn","altitudeFt":3000},"completion":"report"},
    {"id":"alt-1","action":{"kind":"command","command":{"kind":"altitude","altitudeFt":4500}},
     "completion":"report","report":"level"},
    {"id":"lnd-1","action":{"kind":"phase","phase":"circuitAndLanding"},"completion":"auto"}]})";

constexpr double threshold_lat = -34.81918422;
constexpr double threshold_lon = -58.55340482;
constexpr double runway_true = 102.14267541004912;
constexpr double field_ft = 20;

// A point `along_m` down runway 11's centre line (flat earth is enough here).
std::pair<double, double> on_centreline(double along_m) {
  // One nautical mile is 1852 m and one degree of latitude 60 nm; a degree of longitude shrinks
  // with the cosine of the latitude. For 1852 m the result is about 0.0035° south and 0.0198° east
  // of the threshold. A negative `along_m` gives a point on the approach, before the threshold.
  const double h = runway_true * std::numbers::pi / 180.0;
  const double nm = along_m / 1852.0;
  return {threshold_lat + nm * std::cos(h) / 60.0,
          threshold_lon + nm * std::sin(h) / (60.0 * std::cos(threshold_lat * std::numbers::pi / 180.0))};
}

struct Script {
  std::vector<std::string> log;
  std::optional<avrel::efb::transit_run::StepMetrics> landing;
  avrel::efb::RunStatus status = avrel::efb::RunStatus::in_progress;
};

// Flies the plan in 200 ms passes. Nothing but the seed and the weather differs between two calls,
// so any difference in the logs comes from those two.
Script fly(std::uint64_t seed, sc::TriState weather) {
  sc::Executor ex = sc::Executor::create(plan_from(script_plan_text), "run-f", seed, t0);
  FakeCarrier c{ex, {}, {}};
  double agl = 0, gs = 0, along = 0, vs = 0;
  bool ground = true;
  // Empty while no step is delivered, which includes the gaps between steps.
  std::optional<std::size_t> step;
  std::uint64_t delivered_at = t0;
  bool reported = false;
  // Captures by reference, so a sample shows the aeroplane as it stands at the call; the state has
  // to be moved before this is called.
  const auto sample = [&](std::uint64_t t) {
    sc::FlightSample s;
    s.time_ms = t;
    s.agl_ft = agl;
    s.altitude_ft = agl + field_ft;
    s.on_ground = ground;
    s.vertical_speed_fpm = vs;
    s.groundspeed_kt = gs;
    s.indicated_airspeed_kt = gs;
    // Magnetic heading plus the -8 below gives back the runway's true heading, which the touchdown
    // needs to match the runway.
    s.heading_mag_deg = runway_true + 8;
    s.true_minus_mag_deg = -8;
    s.engines_running = true;
    s.engine_count = 1;
    s.real_weather = weather;
    s.winds_aloft = {{600, 8}, {1500, 15}, {3000, 25}};
    const auto [lat, lon] = on_centreline(along);
    s.latitude_deg = lat;
    s.longitude_deg = lon;
    // The pause is just a flag on the samples from 400 s up to 410 s; the loop below goes on
    // moving the aeroplane meanwhile.
    s.paused = t >= t0 + 400'000 && t < t0 + 410'000;
    if (step == 2u && agl >= 2800) s.roll_deg = 45;
    return s;
  };
  c.tick(sample(t0));
  c.start(t0);
  ex.set_runways({sc::Runway{threshold_lat, threshold_lon, runway_true, 57.91}});
  // The limit of one simulated hour ends the loop if the run gets stuck, and the status check then
  // fails instead of the test hanging.
  for (std::uint64_t t = t0 + 200; t < t0 + 3'600'000 && ex.state() == sc::RunState::running; t += 200) {
    const auto& ev = ex.evaluator();
    const std::optional<std::size_t> now_step =
        ev && ev->delivered ? std::optional<std::size_t>(ev->step) : std::nullopt;
    // A delivery made during one pass's tick is seen here in the next pass. The change to "no
    // step" also counts, so `reported` is cleared before the next step can be answered.
    if (now_step != step) {
      step = now_step;
      delivered_at = t;
      reported = false;
      if (step == 4u) ex.set_runways({sc::Runway{threshold_lat, threshold_lon, runway_true, 57.91}});
    }
    // The pilot's flying: roll and climb for the take-off, climb to each
    // step's height, and down a 3° glide path onto the runway to land.
    if (step == 1u || (step >= 2u && step < 4u) || (!step && !ground && agl < 4500)) {
      if (ground) {
        // One knot is gained per pass, so 60 kt comes after 60 passes, or 12 s, some 188 m down
        // the runway. 0.5144 turns knots into metres per second and 0.2 is the length of a pass in
        // seconds.
        gs = std::min(gs + 1.0, 70.0);
        along += gs * 0.5144 * 0.2;
        if (gs >= 60) ground = false;
      } else {
        // The turn is flown at 3000 ft; otherwise the climb aims for 4500 ft. The 3 ft added per
        // 0.2 s agree with the 900 ft/min reported.
        const double top = step == 2u ? 3000 : 4500;
        vs = agl < top ? 900 : 0;
        agl = std::min(agl + 3.0, top);
        gs = 90;
      }
    } else if (step == 4u) {
      if (!ground) {
        vs = -600;
        agl = std::max(agl - 2.0, 0.0);
        // The position follows from the height, so the path meets the runway 400 m past the
        // threshold whatever the height at the start. At 100 ft, 30.48 m / tan 3° is 582 m, which
        // puts the aeroplane 182 m short of the threshold.
        along = 400.0 - agl * 0.3048 / std::tan(3.0 * std::numbers::pi / 180.0);
        // The descent rate is left at -600 in this pass, so the first sample on the ground still
        // carries it; the next pass sets it to zero.
        if (agl <= 0) ground = true;
      } else {
        vs = 0;
        gs = std::max(gs - 1.0, 0.0);
        along += gs * 0.5144 * 0.2;
      }
    }
    c.tick(sample(t));
    // The pilot's radio: late answers.
    if (step == 0u && !reported && t >= delivered_at + 32'000) {
      // Set before answering so that a step gets one answer, however many passes it stays open.
      reported = true;
      c.pilot(sc::PilotInput::ReadbackHeard, 1, t);
    } else if (step == 2u && !reported && t >= delivered_at + 60'000) {
      reported = true;
      c.pilot(sc::PilotInput::Report, static_cast<std::uint8_t>(sc::ReportItem::complete), t);
    } else if (step == 3u && !reported && agl >= 4500) {
      reported = true;
      c.pilot(sc::PilotInput::Report, static_cast<std::uint8_t>(sc::ReportItem::level), t);
    }
  }
  Script out;
  out.log = c.log;
  out.status = ex.run().status;
  out.landing = ex.run().steps[4].metrics;
  return out;
}

TEST(ScenariosFlightScript, FiveStepsFlownTwiceAlike) {
  const Script first = fly(2026, sc::TriState::no);
  EXPECT_EQ(first.log, fly(2026, sc::TriState::no).log) << "the same seed gives the same run";
  EXPECT_NE(first.log, fly(2027, sc::TriState::no).log);
  EXPECT_EQ(first.status, avrel::efb::RunStatus::completed);

  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    // Adds one for an entry that contains the text, however often it occurs there.
    for (const auto& l : first.log) n += l.find(what) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("nudge 0 #1"), 1U) << "the clearance was read back only after 32 s";
  EXPECT_EQ(count("nudge 0 #2"), 0U);
  EXPECT_EQ(count("emergency windIncrease"), 1U);
  EXPECT_EQ(count("notify touchdown"), 1U);
  for (std::size_t s = 0; s < 5; ++s) EXPECT_EQ(count("deliver " + std::to_string(s)), 1U) << s;
  // Entries begin with a time and a space; what follows the first space is compared.
  EXPECT_EQ(first.log.back().substr(first.log.back().find(' ') + 1), "ended");

  ASSERT_TRUE(first.landing.has_value());
  EXPECT_EQ(first.landing->landed, true);
  ASSERT_TRUE(first.landing->touchdown_distance_ft.has_value());
  EXPECT_NEAR(*first.landing->touchdown_distance_ft, 1312, 15) << "400 m past the threshold";
  // The fallback of 999 makes a missing measure fail the check.
  EXPECT_LE(first.landing->touchdown_centreline_ft.value_or(999), 2U);
  EXPECT_EQ(first.landing->touchdown_vs_fpm, -600);

  // Nothing is delivered while paused, nor in the 4 s after.
  for (const auto& l : first.log) {
    // The time is counted from the start of the run, hence the bounds: the pause begins at 400,000
    // ms, and its end at 410,000 plus 4 s gives 414,000.
    const std::uint64_t at = std::stoull(l.substr(0, l.find(' ')));
    if (l.find("deliver") != std::string::npos) {
      EXPECT_FALSE(at >= 400'000 && at < 414'000) << l;
    }
  }

  // The seed is the one that injected a wind increase above, so the weather alone accounts for its
  // absence here.
  const Script real = fly(2026, sc::TriState::yes);
  std::size_t weather_events = 0, injections = 0;
  for (const auto& l : real.log) {
    weather_events += l.find("notify real-weather windIncrease") != std::string::npos;
    injections += l.find("emergency ") != std::string::npos;
  }
  EXPECT_EQ(weather_events, 1U);
  EXPECT_EQ(injections, 0U) << "no injection under real weather";
  EXPECT_EQ(real.status, avrel::efb::RunStatus::completed);
}

}  // namespace
