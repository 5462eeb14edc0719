#pragma once
// The instructor's stateful checks on every sample beside the flight monitor:
// an uneven fuel load, fuel below the reserve, the takeoff items once at the
// start of each takeoff roll, the gear left down after takeoff, a departure
// from the cleared altitude once reached and a turn away from the briefed
// departure heading. Each speaks once per episode and rearms by its own rule.

#include <optional>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/copilot/watch_memory.hpp>

namespace avrel::copilot::coach {

// What the instructor step hands the checks beside the context.
struct CheckTargets {
  std::optional<double> cleared_altitude_ft;
  std::optional<double> briefed_heading_deg;
};

// The callouts of this sample in check order; a paused sample gives nothing
// and changes nothing.
std::vector<Callout> flight_checks(FlightChecksMemory& memory, const CoachSample& sample,
                                   const facts::CoachContext& context, const CheckTargets& targets, Language language);

}  // namespace avrel::copilot::coach
