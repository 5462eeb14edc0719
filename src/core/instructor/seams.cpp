// The knowledge steps this version answers with the least: see seams.hpp.

#include "seams.hpp"

namespace avrel::core::instructor::seams {

std::vector<CalloutLine> observe_coach(copilot::coach::CoachState&, const copilot::coach::CoachSample&,
                                       const copilot::facts::CoachContext&) {
  return {};
}

bool debrief_offer_due_now(const copilot::coach::CoachState&, const copilot::coach::CoachSample&, std::size_t) {
  return false;
}

std::optional<DrillStart> start_drill_command(copilot::coach::CoachState&, std::string_view,
                                              const std::optional<copilot::coach::CoachSample>&) {
  return std::nullopt;
}

std::optional<CalloutLine> stop_drill_command(copilot::coach::CoachState&) { return std::nullopt; }

bool drill_running(const copilot::coach::CoachState&) { return false; }

void set_running_drill_level(copilot::coach::CoachState&, CoachingLevel) {}

std::optional<copilot::instructor::AerodromeSituationView> aerodrome_situation_of(responder::AtcResponder&) {
  return std::nullopt;
}

}  // namespace avrel::core::instructor::seams
