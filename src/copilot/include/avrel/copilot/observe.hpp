#pragma once
// The instructor's step on every simulator sample: the flight checks, the
// flight statistics, the running drill and the flight monitor, each gated by
// the instructor mode; and, after it, whether to offer a debrief.

#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>

namespace avrel::copilot::coach {

// The lines to speak now, in this order: flight checks, the drill's lines,
// the one-time how-to-stop line, the drill's closing line, flight-monitor
// callouts. Off gives nothing (the statistics still advance); quiet only the
// drill's; on the checks, the drill's and the monitor's warnings; proactive
// everything.
std::vector<CoachLine> observe(CoachState& state, const CoachSample& sample, const facts::CoachContext& context);

// True once per landing (or run of landings) when the aircraft is on the
// ground below 15 kt at least 20 s after the last touchdown, in mode on or
// proactive; true marks the landings as offered.
bool debrief_offer_due(CoachState& state, const CoachSample& sample);

}  // namespace avrel::copilot::coach
