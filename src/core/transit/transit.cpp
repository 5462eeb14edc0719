// No transit run is flown yet: arms are taken note of by nobody, and every
// control and plan edit meets the one refusal for a run not being flown.
#include "avrel/core/transit/transit.hpp"

namespace avrel::core::transit {

scenarios::efb_live::CommandRefusal not_being_flown() {
  return {atc::instruction::RefusalCode::Invalid, std::string(kNotFlown)};
}

void apply_arm(efb::TransitState&, const std::optional<::avrel::efb::live::TransitArm>&) {}

std::expected<void, scenarios::efb_live::CommandRefusal> handle_control(efb::TransitState&,
                                                                        const ::avrel::efb::CommandRequest&) {
  return std::unexpected(not_being_flown());
}

std::optional<std::string> flown_plan_id(efb::TransitState&, std::string_view) { return std::nullopt; }

}  // namespace avrel::core::transit
