#pragma once
// The safety rule for emergencies injected during a transit run: when a
// failure or weather change may be made without putting the aircraft at risk
// close to the ground.

#include "avrel/efb/command_enums.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/flight_sample.hpp"

namespace avrel::scenarios::failures {

bool is_weather_kind(efb::EmergencyKind kind) noexcept;

// Whether `kind` may be injected now; `step` is the plan step being flown,
// or null. `after_takeoff` is the caller's judgement (a delivered take-off
// step, or one completed at most 120 s ago).
bool may_inject(efb::EmergencyKind kind, const FlightSample& sample,
                const efb::transit_plan::PlanStep* step, bool after_takeoff) noexcept;

}  // namespace avrel::scenarios::failures
