// Steps completed by the flight itself: a one-step plan is flown with a
// synthetic sample stream at 5 Hz, and the time of completion and the
// landing value are checked.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/executor.hpp"

namespace {

namespace sc = avrel::scenarios;
namespace tp = avrel::efb::transit_plan;

constexpr std::uint64_t t0 = 1'780'000'000'000;

tp::TransitPlan one_step_plan(const std::string& step) {
  const std::string text = R"({"id":"plan-1","departure":"SADF","destination":"SADF","steps":[)" + step + "]}";
  auto v = avrel::common::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto plan = tp::parse_plan(v ? *v : avrel::common::json::Value());
  EXPECT_TRUE(plan.has_value()) << text << (plan ? "" : plan.error().reason);
  return plan ? *plan : tp::TransitPlan{};
}

// The sample at `s` seconds after the step's delivery.
using Flight = std::function<sc::FlightSample(double s)>;

struct Result {
  std::optional<double> completed_s;
  std::optional<bool> landed;
};

Result fly(const std::string& step, const Flight& flight, double until_s, bool start_on_ground) {
  sc::Executor ex = sc::Executor::create(one_step_plan(step), "run-1", 5, t0);
  sc::FlightSample first = flight(0);
  first.on_ground = start_on_ground;
  first.time_ms = t0;
  first.real_weather = sc::TriState::no;
  ex.tick(first);
  for (const auto& e : ex.start(t0)) {
    if (const auto* d = std::get_if<sc::DeliverStep>(&e)) {
      ex.step_delivered(d->step, sc::outcome::Delivered{"go", false}, t0);
    }
  }
  Result r;
  for (int i = 0; i <= static_cast<int>(until_s * 5); ++i) {
    const double s = i / 5.0;
    sc::FlightSample sample = flight(s);
    sample.time_ms = t0 + static_cast<std::uint64_t>(i) * 200;
    sample.real_weather = sc::TriState::no;
    const sc::Effects effects = ex.tick(sample);
    for (const auto& e : effects) {
      if (const auto* d = std::get_if<sc::DeliverStep>(&e)) {
        ex.step_delivered(d->step, sc::outcome::Delivered{"go", false}, sample.time_ms);
      }
    }
    if (std::any_of(effects.begin(), effects.end(),
                    [](const auto& e) { return std::holds_alternative<sc::effect::RunEnded>(e); })) {
      r.completed_s = s;
      break;
    }
  }
  const auto& metrics = ex.run().steps.at(0).metrics;
  if (r.completed_s && metrics) r.landed = metrics->landed;
  return r;
}

sc::FlightSample ground(double gs_kt, bool engines = true, bool brake = false) {
  sc::FlightSample f;
  f.on_ground = true;
  f.groundspeed_kt = gs_kt;
  f.engines_running = engines;
  f.parking_brake_set = brake;
  f.altitude_ft = 100;
  return f;
}

sc::FlightSample air(double agl_ft, double vs_fpm, double gs_kt = 90) {
  sc::FlightSample f;
  f.agl_ft = agl_ft;
  f.altitude_ft = 100 + agl_ft;
  f.vertical_speed_fpm = vs_fpm;
  f.groundspeed_kt = gs_kt;
  f.engines_running = true;
  return f;
}

// On the ground for 20 s, then a climb of 10 ft/s.
sc::FlightSample takeoff_roll(double s) { return s < 20 ? ground(s * 3) : air((s - 20) * 10, 600); }

// From 1500 ft down at 10 ft/s, touchdown at 150 s at 60 kt, then 2 kt/s of braking.
sc::FlightSample approach_and_land(double s) {
  if (s < 150) return air(1500 - s * 10, -600, 65);
  return ground(std::max(0.0, 60 - (s - 150) * 2));
}

// Down to 100 ft at 100 s, then a climb of 10 ft/s.
sc::FlightSample low_pass(double s) {
  if (s < 100) return air(1100 - s * 10, -600);
  return air(100 + (s - 100) * 10, 600);
}

// Touchdown at 150 s at 60 kt, lifting off again at 155 s.
sc::FlightSample touch_and_go(double s) {
  if (s < 150) return air(1500 - s * 10, -600, 65);
  if (s < 155) return ground(60);
  return air((s - 155) * 20, 800, 65);
}

struct Case {
  std::string what;
  std::string step;
  Flight flight;
  bool start_on_ground;
  double until_s;
  std::optional<double> completed_s;
  std::optional<bool> landed;
};

TEST(ScenariosFlight, CompletionByFlight) {
  const std::vector<Case> table = {
      {"take-off phase at 400 ft", R"({"id":"tko-1","action":{"kind":"phase","phase":"taxiAndTakeoff"}})",
       takeoff_roll, true, 200, 60.0, std::nullopt},
      {"take-off command", R"({"id":"tko-1","action":{"kind":"command","command":{"kind":"takeoff"}}})",
       takeoff_roll, true, 200, 60.0, std::nullopt},
      {"parking brake", R"({"id":"park","action":{"kind":"phase","phase":"taxiToParking"}})",
       [](double s) { return ground(s < 30 ? 10 : 0, true, s >= 30); }, true, 100, 30.0, std::nullopt},
      {"engines off and stopped", R"({"id":"park","action":{"kind":"phase","phase":"taxiToParking"}})",
       [](double s) { return ground(s < 40 ? 5 : 0.5, s < 40); }, true, 100, 40.0, std::nullopt},
      {"stopped with the engine running", R"({"id":"park","action":{"kind":"phase","phase":"taxiToParking"}})",
       [](double) { return ground(0); }, true, 100, std::nullopt, std::nullopt},
      // 60 kt at 150 s, below 40 kt once 10 s of braking are over.
      {"full-stop landing", R"({"id":"land","action":{"kind":"phase","phase":"circuitAndLanding"}})",
       approach_and_land, false, 300, 160.2, true},
  // Lifting off after a touchdown climbs 300 ft above the lowest point
  // (the runway) before 400 ft AGL: still a landing, not a go-around.
      {"touch and go", R"({"id":"land","action":{"kind":"command","command":{"kind":"landing","landing":"touchAndGo"}}})",
       touch_and_go, false, 300, 175.0, true},
      {"low approach", R"({"id":"land","action":{"kind":"command","command":{"kind":"landing","landing":"lowApproach"}}})",
       touch_and_go, false, 300, 175.0, false},
      // The lowest point is 100 ft AGL at 100 s; 300 ft above it at 130 s.
      {"go-around from the approach", R"({"id":"land","action":{"kind":"phase","phase":"circuitAndLanding"}})",
       low_pass, false, 300, 130.0, false},
      {"go-around command", R"({"id":"ga-1","action":{"kind":"command","command":{"kind":"goAround"}}})",
       [](double s) { return air(500 + s * 10, 600); }, false, 100, 30.0, std::nullopt},
      {"departure from the ground", R"({"id":"dep-1","action":{"kind":"command","command":{"kind":"departure","procedure":"vectors"}}})",
       [](double) { return ground(0); }, true, 100, 30.0, std::nullopt},
      {"departure in the air, low", R"({"id":"dep-1","action":{"kind":"command","command":{"kind":"departure","procedure":"vectors"}}})",
       [](double s) { return air(500 + s * 10, 600); }, false, 100, 50.0, std::nullopt},
      {"auto manoeuvre with minutes", R"({"id":"man-1","completion":"auto","action":{"kind":"manoeuvre","manoeuvre":"steepTurn","minutes":1.5}})",
       [](double) { return air(3000, 0); }, false, 200, 90.0, std::nullopt},
      {"reported manoeuvre waits", R"({"id":"man-1","action":{"kind":"manoeuvre","manoeuvre":"steepTurn","minutes":1.5}})",
       [](double) { return air(3000, 0); }, false, 200, std::nullopt, std::nullopt},
      {"auto stall without recovery", R"({"id":"man-1","completion":"auto","action":{"kind":"manoeuvre","manoeuvre":"powerOnStall"}})",
       [](double) { return air(3000, 0); }, false, 200, 120.0, std::nullopt},
      {"auto clearance", R"({"id":"clr-1","completion":"auto","action":{"kind":"clearance","limit":"SADF"}})",
       [](double) { return ground(0); }, true, 100, 30.0, std::nullopt},
      {"read-back clearance waits", R"({"id":"clr-1","action":{"kind":"clearance","limit":"SADF"}})",
       [](double) { return ground(0); }, true, 100, std::nullopt, std::nullopt},
  };
  for (const Case& c : table) {
    const Result r = fly(c.step, c.flight, c.until_s, c.start_on_ground);
    ASSERT_EQ(r.completed_s.has_value(), c.completed_s.has_value()) << c.what;
    if (c.completed_s) {
      EXPECT_NEAR(*r.completed_s, *c.completed_s, 1e-9) << c.what;
      EXPECT_EQ(r.landed, c.landed) << c.what;
    }
  }
}

TEST(ScenariosFlight, NothingCompletesWhilePaused) {
  const auto paused_climb = [](double s) {
    sc::FlightSample f = takeoff_roll(s);
    f.paused = s < 100;
    return f;
  };
  // Paused until 100 s: the step is delivered after 4 s of settling, and
  // the climb counts from the next update.
  const Result r = fly(R"({"id":"tko-1","action":{"kind":"phase","phase":"taxiAndTakeoff"}})",
                       paused_climb, 200, true);
  ASSERT_TRUE(r.completed_s.has_value());
  EXPECT_NEAR(*r.completed_s, 104.2, 1e-9);
}

}  // namespace
