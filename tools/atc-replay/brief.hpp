#pragma once
// The instructor's takeoff briefing and its check of the pilot's in a replay
// script. `brief` takes the briefing data as key=value words:
//   airport runway taxi sid (text; taxi and sid with "_" for spaces)
//   elevation hdg (runway heading) wind (ddd/ss)
//   ground tower departure_freq (MHz with a dot, else kHz) squawk
//   vr vx vy v1 vg crosswind flaps turnback altitude: value[@source], the source
//     one of efb-profile (the default), owner-default, controller, navigator,
//     efb-plan, simulator
//   departure: straight[@source], left:HDG[:toward][@source], right:HDG[:toward][@source]
//   ifr rules_known multi efb (0/1)
// Each line is printed as "key | slots | text".

#include <avrel/copilot/briefing_lines.hpp>
#include <avrel/copilot/state.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::tools::replay {

std::expected<copilot::briefing::TakeoffBriefingData, std::string> parse_briefing_data(std::string_view text);

// "key | name=value ... | text", one a line, each line rendered alone.
std::vector<std::string> briefing_line_texts(const std::vector<copilot::briefing::BriefingLine>& lines,
                                             const copilot::coach::CalloutTables& tables);

// The instructor's briefing of the data (kept in the state), as lines.
std::vector<std::string> brief_in_replay(copilot::coach::CoachState& state,
                                         const copilot::briefing::TakeoffBriefingData& data);
// The check of the transcript against the data, as lines.
std::vector<std::string> check_in_replay(copilot::coach::CoachState& state, std::string_view transcript,
                                         const copilot::briefing::TakeoffBriefingData& data);

}  // namespace avrel::tools::replay
