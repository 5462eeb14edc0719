// The injection safety rule at its bounds: ground speed, the after-take-off
// height window and climb, the heights in and out of critical steps.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/failures.hpp"

namespace {

namespace sc = avrel::scenarios;
namespace tp = avrel::efb::transit_plan;
using avrel::efb::EmergencyKind;
using K = EmergencyKind;

enum class StepKind { none, enroute, landing, approach };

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

struct Case {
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

TEST(ScenariosMayInject, BoundsTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> table = {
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
  for (const Case& c : table) {
    sc::FlightSample s;
    s.on_ground = c.on_ground;
    s.groundspeed_kt = c.gs_kt;
    s.agl_ft = c.agl_ft;
    s.vertical_speed_fpm = c.vs_fpm;
    const tp::PlanStep step = step_of(c.step);
    const tp::PlanStep* p = c.step == StepKind::none ? nullptr : &step;
    EXPECT_EQ(sc::failures::may_inject(c.kind, s, p, c.after_takeoff), c.allowed) << c.what;
  }
}

TEST(ScenariosMayInject, NothingWhilePaused) {
  sc::FlightSample s;
  s.paused = true;
  s.agl_ft = 5000;
  for (K k : {K::turbulence, K::radioFailure, K::engineFailure}) {
    EXPECT_FALSE(sc::failures::may_inject(k, s, nullptr, false));
  }
}

}  // namespace
