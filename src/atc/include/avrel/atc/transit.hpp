#pragma once
// The controller's transmissions of a transit run (a training flight flown
// step by step from a plan): acknowledgements, requests, free text and the
// route clearance that opens the run. Pure; nothing is kept between calls.

#include <avrel/atc/instruction.hpp>
#include <avrel/atc/response.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::atc::common {

// Who is addressed.
struct TransitCallContext {
  std::string callsign;
  std::string station;  // the station on COM1
  Language language = Language::English;
};

// The clearance the plan asks for.
struct TransitClearanceSpec {
  std::string limit;             // the clearance limit aerodrome's ident
  std::vector<std::string> via;  // route points, in order
  std::optional<std::string> squawk;
  std::optional<std::uint32_t> level_ft;
  std::optional<std::uint32_t> departure_khz;
};

// What the pilot's own data says about that clearance.
struct TransitClearanceCheck {
  std::vector<std::string> known_points;
  std::optional<std::string> limit_name;  // spoken name, when in the scenery
  std::optional<std::uint16_t> assigned_squawk;
  bool departure_staffed = false;
  bool maintain = false;  // airborne: the level is maintained, not climbed to
  std::optional<std::int16_t> known_qnh;  // the QNH the controller considers given, hPa
};

ControllerResponse transit_position_acknowledged(const TransitCallContext& context);
// None for a trigger word the plan may not use.
std::optional<ControllerResponse> transit_report_request(const TransitCallContext& context, std::string_view trigger,
                                                         std::optional<std::string_view> fix, bool laps_known,
                                                         std::int64_t laps);
ControllerResponse transit_readback_request(const TransitCallContext& context);
ControllerResponse transit_intentions(const TransitCallContext& context);
ControllerResponse transit_said(std::string text, std::string station, TextMap readback);
ControllerResponse transit_continue(const TransitCallContext& context);
// The refusal of a transit clearance whose squawk is not a transponder code.
instruction::InstructionRefusal squawk_code_rule();
instruction::Checked<ControllerResponse> transit_clearance(const TransitCallContext& context,
                                                           const TransitClearanceSpec& spec,
                                                           const TransitClearanceCheck& check);

}  // namespace avrel::atc::common
