#pragma once
// The instructor knowledge's steps the room calls but does not own: the coach
// step of every sample, the debrief offer's rule, the drills, and the
// responder's aerodrome situation, each joined to its rule in one place.

#include <optional>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/core/instructor/state.hpp>

namespace avrel::core::instructor::seams {

// The coach step of one sample: flight-monitor callouts, drill progress and
// corrections, rendered.
std::vector<CalloutLine> observe_coach(copilot::coach::CoachState& coach, const copilot::coach::CoachSample& sample,
                                       const copilot::facts::CoachContext& context);

// Whether the newest landing, not yet offered, is far enough behind on the
// sample's continuous clock for the debrief offer.
bool debrief_offer_due_now(copilot::coach::CoachState& coach, const copilot::coach::CoachSample& sample);

// The drill of a manoeuvre id: none when the id names no drill.
struct DrillStart {
  std::optional<CalloutLine> opening;
};
std::optional<DrillStart> start_drill_command(copilot::coach::CoachState& coach, std::string_view manoeuvre_id,
                                              const std::optional<copilot::coach::CoachSample>& latest,
                                              const std::optional<copilot::coach::DrillParams>& params);
// The closing callout of the running drill, or none when none runs.
std::optional<CalloutLine> stop_drill_command(copilot::coach::CoachState& coach);
bool drill_running(const copilot::coach::CoachState& coach);
void set_coaching_level(copilot::coach::CoachState& coach, CoachingLevel level);

// The responder's aerodrome situation as the situation record reads it.
std::optional<copilot::instructor::AerodromeSituationView> aerodrome_situation_of(responder::AtcResponder& responder);

}  // namespace avrel::core::instructor::seams
