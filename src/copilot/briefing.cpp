/*
 * Maps the origin of a briefing figure to the key of the phrase that names it, which check_lines
 * hands to its phrase lookup.
 */
#include <avrel/copilot/briefing.hpp>

namespace avrel::copilot::briefing {

std::string_view source_key(FigureSource source) noexcept {
  switch (source) {
    case FigureSource::efb_profile: return "source-efb-profile";
    case FigureSource::owner_default: return "source-owner-default";
    case FigureSource::controller: return "source-controller";
    case FigureSource::navigator: return "source-navigator";
    case FigureSource::efb_plan: return "source-efb-plan";
    case FigureSource::simulator: return "source-simulator";
    // Leaves the switch for the empty key below.
    case FigureSource::absent: break;
  }
  return {};
}

}  // namespace avrel::copilot::briefing
