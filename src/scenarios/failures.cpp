#include "avrel/scenarios/failures.hpp"

#include "avrel/scenarios/executor.hpp"

namespace avrel::scenarios::failures {

using efb::EmergencyKind;

bool is_weather_kind(EmergencyKind kind) noexcept {
  return kind == EmergencyKind::windIncrease || kind == EmergencyKind::gustIncrease ||
         kind == EmergencyKind::turbulence || kind == EmergencyKind::visibilityDrop;
}

namespace {

// Kinds that leave a stopped aircraft safe: instruments, radio and weather.
bool allowed_on_ground(EmergencyKind kind) noexcept {
  switch (kind) {
    case EmergencyKind::vacuumFailure:
    case EmergencyKind::pitotBlockage:
    case EmergencyKind::staticBlockage:
    case EmergencyKind::attitudeIndicatorFailure:
    case EmergencyKind::headingIndicatorFailure:
    case EmergencyKind::radioFailure:
      return true;
    default:
      return is_weather_kind(kind);
  }
}

// Written so that a NaN height is below every threshold.
bool at_least(double v, double threshold) noexcept { return v >= threshold; }

}  // namespace

bool may_inject(EmergencyKind kind, const FlightSample& sample,
                const efb::transit_plan::PlanStep* step, bool after_takeoff) noexcept {
  if (kind == EmergencyKind::unknown) return false;
  if (sample.paused) return false;
  if (sample.on_ground) return sample.groundspeed_kt < 30.0 && allowed_on_ground(kind);
  if (is_weather_kind(kind)) return true;
  const bool critical = step != nullptr && is_critical_step(*step);
  const double agl = sample.agl_ft;
  switch (kind) {
    case EmergencyKind::engineFailure:
    case EmergencyKind::engineFire:
    case EmergencyKind::partialPower:
      return at_least(agl, 1500.0) && !critical;
    case EmergencyKind::engineFailureAfterTakeoff:
      return after_takeoff && agl >= 300.0 && agl <= 800.0 && sample.vertical_speed_fpm > 100.0;
    default:
      return at_least(agl, critical ? 1500.0 : 500.0);
  }
}

}  // namespace avrel::scenarios::failures
