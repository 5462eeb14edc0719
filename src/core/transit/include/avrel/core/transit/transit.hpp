#pragma once
// Transit runs as the live link reaches them: the arm an answer carries and
// the controls the EFB posts for the run being flown. Until runs are flown
// here, no run is ever being flown, and every control says so in one place.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/core/efb/efb_link.hpp>
#include <avrel/efb/command_request.hpp>
#include <avrel/efb/wire_poll.hpp>
#include <avrel/scenarios/efb_instruction.hpp>

namespace avrel::core::transit {

inline constexpr std::string_view kLogTarget = "AvrelCore::transit";
inline constexpr std::string_view kNotFlown = "that transit run is not being flown";

// The refusal of a control or an edit for a run that is not being flown.
scenarios::efb_live::CommandRefusal not_being_flown();

// The arm of one good exchange, or its absence; an absent arm matters too.
void apply_arm(efb::TransitState& transit, const std::optional<::avrel::efb::live::TransitArm>& arm);

// A skip, an abort or an emergency for the run being flown.
std::expected<void, scenarios::efb_live::CommandRefusal> handle_control(efb::TransitState& transit,
                                                                        const ::avrel::efb::CommandRequest& request);

// The plan id of the run with this id while it waits or runs; none otherwise.
std::optional<std::string> flown_plan_id(efb::TransitState& transit, std::string_view run_id);

}  // namespace avrel::core::transit
