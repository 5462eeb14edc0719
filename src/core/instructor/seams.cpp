// The instructor knowledge's steps, joined to the coach's own rules.

#include "seams.hpp"

#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/observe.hpp>
#include <avrel/core/responder/situation.hpp>

namespace avrel::core::instructor::seams {
namespace {

namespace coach = copilot::coach;

// Passes each step on to the coach's or the responder's rule and turns the result into the
// instructor's own types, so callers handle CalloutLine rather than the coach's lines. No lock is
// taken on the CoachState handed in: on_sample, handle_command and the steering code call these
// functions from inside the coach part's with. Results are moved out of the locals the rules
// returned, so the callout or view handed back owns its text and can be spoken after the lock is
// gone.
CalloutLine callout_of(coach::CoachLine line) {
  return CalloutLine{std::move(line.key), std::move(line.text), static_cast<std::uint8_t>(line.severity)};
}

}  // namespace

std::vector<CalloutLine> observe_coach(coach::CoachState& state, const coach::CoachSample& sample,
                                       const copilot::facts::CoachContext& context) {
  std::vector<CalloutLine> out;
  for (coach::CoachLine& line : coach::observe(state, sample, context)) out.push_back(callout_of(std::move(line)));
  return out;
}

bool debrief_offer_due_now(coach::CoachState& state, const coach::CoachSample& sample) {
  return coach::debrief_offer_due(state, sample);
}

// The result has two levels. No value means the id names no drill, which handle_command logs as
// unknown; a DrillStart without an opening means the id was known but there is nothing to say,
// because no sample has come yet or begin_drill gave no line.
std::optional<DrillStart> start_drill_command(coach::CoachState& state, std::string_view manoeuvre_id,
                                              const std::optional<coach::CoachSample>& latest,
                                              const std::optional<coach::DrillParams>& params) {
  const auto choice = coach::drill_kind_of(manoeuvre_id);
  if (!choice) return std::nullopt;
  DrillStart started;
  // Before the first sample there is no position to centre the drill on.
  if (!latest) return started;
  if (auto opening = coach::begin_drill(state, *choice, params, *latest)) started.opening = callout_of(std::move(*opening));
  return started;
}

std::optional<CalloutLine> stop_drill_command(coach::CoachState& state) {
  auto closing = coach::stop_drill(state);
  if (!closing) return std::nullopt;
  return callout_of(std::move(*closing));
}

bool drill_running(const coach::CoachState& state) { return state.drill.has_value(); }

void set_coaching_level(coach::CoachState& state, CoachingLevel level) { state.style = level; }

std::optional<copilot::instructor::AerodromeSituationView> aerodrome_situation_of(responder::AtcResponder& responder) {
  auto situation = responder::aerodrome_situation(responder, responder::SituationDetail::picture);
  if (!situation) return std::nullopt;
  copilot::instructor::AerodromeSituationView view;
  view.distance_nm = situation->distance_to_field_nm;
  view.circuit_leg = situation->circuit_leg;
  view.last_atc_message = std::move(situation->last_template);
  // The second label of COM1: the radar unit when one works it, else the station.
  if (situation->radar_unit) {
    view.com1_label = std::move(situation->radar_unit);
  } else if (!situation->station.empty()) {
    view.com1_label = std::move(situation->station);
  }
  view.atis_letter = situation->atis_letter;
  // Only the first half of the plan's destination pair goes into the view; without a plan the
  // field stays unset.
  if (situation->plan_destination) view.destination = std::move(situation->plan_destination->first);
  return view;
}

}  // namespace avrel::core::instructor::seams
