#include "avrel/copilot/observe.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/flight_checks.hpp>
#include <avrel/copilot/monitor.hpp>

#include "slot_number.hpp"

namespace avrel::copilot::coach {
namespace {

// The heading the kept briefing departs on: a turn's heading, or the runway
// heading of a straight-out departure.
std::optional<double> observe_briefed_heading(const CoachState& state) {
  if (!state.kept_briefing) return std::nullopt;
  const briefing::TakeoffBriefingData& b = *state.kept_briefing;
  if (const auto* turn = std::get_if<briefing::Turn>(&b.departure)) return turn->heading_deg;
  if (std::holds_alternative<briefing::StraightOut>(b.departure)) return b.runway_heading;
  return std::nullopt;
}

std::optional<double> observe_figure(const briefing::Figure& figure) {
  if (!figure.exists()) return std::nullopt;
  return figure.value;
}

BriefedValues observe_briefed_values(const CoachState& state) {
  if (!state.kept_briefing) return {};
  const briefing::TakeoffBriefingData& b = *state.kept_briefing;
  return {observe_figure(b.vr), observe_figure(b.vy), observe_figure(b.flap_retraction_ft)};
}

// The "deviation" of the first "altitude-deviation", as a number.
std::optional<double> observe_altitude_deviation(const std::vector<Callout>& checks) {
  for (const Callout& c : checks) {
    if (c.id != "altitude-deviation") continue;
    return slot_number(c.slots, "deviation");
  }
  return std::nullopt;
}

TransponderValues observe_transponder(const facts::CoachContext& context) {
  return {context.assigned_squawk, context.squawk > 0 ? static_cast<std::uint32_t>(context.squawk) : 0U,
          context.transponder_mode};
}

void observe_append(const CoachState& state, std::vector<CoachLine>& lines, const Callout& callout) {
  if (auto line = render_callout(state, callout.key, callout.slots, callout.severity)) {
    lines.push_back(std::move(*line));
  }
}

// The lowest severity the mode speaks of the monitor's callouts; none in
// quiet. The monitor neither queues nor remembers what lies below it, so a
// caution that is not spoken never holds back the warning of its family.
std::optional<Severity> observe_monitor_floor(InstructorMode mode) {
  switch (mode) {
    case InstructorMode::proactive:
      return Severity::information;
    case InstructorMode::on:
      return Severity::warning;
    case InstructorMode::off:
    case InstructorMode::quiet:
      break;
  }
  return std::nullopt;
}

// The running drill's step: stepping it, its how-to-stop line, its closing
// line and ending it (on the ground, complete or timed out).
void step_running_drill(CoachState& state, const CoachSample& sample, std::vector<CoachLine>& lines) {
  for (CoachLine& line : observe_drill(state, sample)) lines.push_back(std::move(line));
}

}  // namespace

std::vector<CoachLine> observe(CoachState& state, const CoachSample& sample, const facts::CoachContext& context) {
  const CheckTargets targets{context.cleared_altitude_ft, observe_briefed_heading(state)};
  const std::vector<Callout> checks = flight_checks(state.checks, sample, context, targets, state.language());

  track_flight(state.stats, sample, observe_briefed_values(state), observe_altitude_deviation(checks));
  track_callout_values(state.stats, sample, checks);
  track_transponder(state.stats, sample, observe_transponder(context));
  track_icing(state.stats, sample);

  if (state.mode == InstructorMode::off) return {};

  std::vector<CoachLine> lines;
  if (state.mode != InstructorMode::quiet) {
    for (const Callout& c : checks) observe_append(state, lines, c);
  }
  step_running_drill(state, sample, lines);
  for (const Callout& c : flight_monitor(state, sample, context, observe_monitor_floor(state.mode))) {
    observe_append(state, lines, c);
  }
  return lines;
}

bool debrief_offer_due(CoachState& state, const CoachSample& sample) {
  if (state.mode != InstructorMode::on && state.mode != InstructorMode::proactive) return false;
  const auto& landings = state.stats.landings;
  if (landings.empty() || state.landings_offered >= landings.size()) return false;
  if (!sample.on_ground || !(sample.groundspeed_kt < 15.0)) return false;
  if (!(sample.clock_s - landings.back().touchdown_time_s >= 20.0)) return false;
  state.landings_offered = landings.size();
  return true;
}

}  // namespace avrel::copilot::coach
