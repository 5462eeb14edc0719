#pragma once
// The instructor's step of the replay: every sample goes through the
// instructor's per-sample step as the core runs it, and each line it would
// speak is printed as "COACH key | severity | text", the debrief offer too.
// `mode`, `style` and `context key=value ...` lines set what the core would
// hold beside the samples: the settings and the instructor's context.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/navdata/airport_index.hpp>

namespace avrel::tools::replay {

class CoachStep {
 public:
  // The state as the core's instructor starts it: tables, manoeuvres, mode and style.
  CoachStep(copilot::coach::CoachState state, const navdata::AirportIndex& index);

  copilot::coach::CoachState& state() { return state_; }
  const copilot::facts::CoachContext& context() const { return context_; }

  // The `instructor` and `instructor_coaching` settings, read as the core reads them.
  void set_mode(std::string_view setting);
  void set_style(std::string_view setting);
  // Context keys: aerodrome (ICAO from the scenery, or none), runway and
  // rwyhdg (designator, degrees), tower and ground (MHz with a dot, or kHz),
  // cleared (ft or none), airspaces (class:name,... with '_' for a space, or
  // none), squawk, xpdr (mode number), assigned (code or none), imbalance
  // (kg) and reserve (minutes) of the profile (or none).
  std::expected<void, std::string> set_context(const std::vector<std::pair<std::string, std::string>>& values);

  // The printed lines of this sample.
  std::vector<std::string> sample(copilot::coach::CoachSample sample);

 private:
  copilot::coach::CoachState state_;
  copilot::facts::CoachContext context_;
  std::optional<navdata::LatLon> aerodrome_at_;
  const navdata::AirportIndex& index_;
};

}  // namespace avrel::tools::replay
