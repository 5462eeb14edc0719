#pragma once
// Emergencies and weather put into the simulator during a transit run: the
// dataref writes of each emergency kind and of a step flown at its minima,
// what is restored after such a step, when an emergency may be injected
// without putting the aircraft at risk close to the ground, and the plan's
// emergency schedule drawn when a run is created.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "avrel/efb/command_enums.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "avrel/scenarios/flight_sample.hpp"
#include "avrel/scenarios/splitmix.hpp"

namespace avrel::scenarios {

// One simulator write, the fields of a write message.
struct DatarefWrite {
  std::string dataref;
  std::int32_t index = -1;  // -1 a scalar dataref, else one array element
  std::int64_t value_milli = 0;

  // v × 1000 rounded halves away from zero; beyond the 64-bit range the
  // nearest bound, NaN 0.
  static DatarefWrite from_value(std::string dataref, std::int32_t index, double v);
  bool operator==(const DatarefWrite&) const = default;
};

// The plan's emergencies still to come: (step index, kind), ascending by step.
using EmergencySchedule = std::vector<std::pair<std::size_t, efb::EmergencyKind>>;

namespace failures {

bool is_weather_kind(efb::EmergencyKind kind) noexcept;
// engineFailure to alternatorFailure: an engine is picked for them.
bool is_engine_indexed(efb::EmergencyKind kind) noexcept;

// The engine for an engine-indexed kind: one draw below the engine count
// (taken as 1 when 0 and as 8 above 8).
std::uint32_t pick_engine(const FlightSample& sample, SplitMix64& random) noexcept;

// The writes of one emergency; `engine` counts from 0 (names stop at 7).
// partialPower and the weather kinds make one unit draw each.
std::vector<DatarefWrite> writes_for_emergency(efb::EmergencyKind kind, std::uint32_t engine,
                                               const FlightSample& sample, SplitMix64& random);

// The five writes of a step flown at its minima (one unit draw), and what is
// restored when that step ends (visibility kept while a visibility drop is
// in force). X-Plane 12's update_immediately applies every region change but
// the clouds at once; the clouds form at the simulator's next weather update
// (within its 60 s interval), so the executor writes these when it issues the
// step and gives the step once that interval has passed.
std::vector<DatarefWrite> writes_for_minima(std::uint32_t minima_ft, SplitMix64& random);
std::vector<std::string> minima_restore_list(bool visibility_dropped);

// Whether `kind` may be injected now; `step` is the plan step being flown,
// or null. `after_takeoff` is the caller's judgement (a delivered take-off
// step, or one completed at most 120 s ago).
bool may_inject(efb::EmergencyKind kind, const FlightSample& sample,
                const efb::transit_plan::PlanStep* step, bool after_takeoff) noexcept;

// The indices, ascending, of the steps on which `kind` may be scheduled.
std::vector<std::size_t> candidate_steps(const std::vector<efb::transit_plan::PlanStep>& steps,
                                         efb::EmergencyKind kind);

// `max` draws of a kind and a free candidate step; a step carries at most
// one emergency, so the schedule may be shorter than `max`.
EmergencySchedule plan_emergency_schedule(const std::vector<efb::EmergencyKind>& kinds,
                                          std::uint32_t max,
                                          const std::vector<efb::transit_plan::PlanStep>& steps,
                                          SplitMix64& random);

}  // namespace failures
}  // namespace avrel::scenarios
