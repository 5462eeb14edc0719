#pragma once
// The builder of each instruction kind; check_and_render is their one caller.

#include <avrel/atc/instruction.hpp>

namespace avrel::atc::instruction {

// Builders that give a track or a radar plan return the whole rendering.
Checked<RenderedInstruction> render_holding(const InstructionContext& context, const Holding& i);
Checked<RenderedInstruction> render_course_reversal(const InstructionContext& context, const CourseReversal& i);
Checked<RenderedInstruction> render_radial(const InstructionContext& context, const Radial& i);
Checked<RenderedInstruction> render_bearing(const InstructionContext& context, const Bearing& i);
Checked<RenderedInstruction> render_direct(const InstructionContext& context, const Direct& i);
Checked<RenderedInstruction> render_approach(const InstructionContext& context, const Approach& i);
Checked<RenderedInstruction> render_dme_arc(const InstructionContext& context, const DmeArc& i);

Checked<ControllerResponse> render_vectors(const InstructionContext& context, const Vectors& i);
Checked<ControllerResponse> render_circling(const InstructionContext& context, const Circling& i);
Checked<ControllerResponse> render_side_step(const InstructionContext& context, const SideStep& i);
Checked<ControllerResponse> render_missed_approach(const InstructionContext& context, const MissedApproach& i);
Checked<ControllerResponse> render_departure(const InstructionContext& context, const Departure& i);
Checked<ControllerResponse> render_arrival(const InstructionContext& context, const Arrival& i);
Checked<ControllerResponse> render_divert(const InstructionContext& context, const Divert& i);
Checked<ControllerResponse> render_heading(const InstructionContext& context, const Heading& i);
Checked<ControllerResponse> render_altitude(const InstructionContext& context, const Altitude& i);
Checked<ControllerResponse> render_squawk(const InstructionContext& context, const Squawk& i);
Checked<ControllerResponse> render_contact(const InstructionContext& context, const Contact& i);
Checked<ControllerResponse> render_report(const InstructionContext& context, const Report& i);
Checked<ControllerResponse> render_circuit(const InstructionContext& context, const Circuit& i);
Checked<ControllerResponse> render_go_around(const InstructionContext& context, const GoAround& i);
Checked<ControllerResponse> render_landing(const InstructionContext& context, const Landing& i);
Checked<ControllerResponse> render_takeoff(const InstructionContext& context, const Takeoff& i);
Checked<ControllerResponse> render_hold_position(const InstructionContext& context, const HoldPosition& i);
Checked<ControllerResponse> render_qnh(const InstructionContext& context, const Qnh& i);

// Four characters "0" to "7" (the text already trimmed): the code's value.
std::optional<std::uint16_t> octal_code(std::string_view code) noexcept;
// Hijack, radio failure, distress: only a pilot declares them.
constexpr bool is_emergency_code(std::uint16_t code) noexcept { return code == 7500 || code == 7600 || code == 7700; }
// The code a controller may assign, from the text as written.
Checked<std::uint16_t> assignable_squawk(std::string_view code);

// An optional text as the lookups take it.
inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The altitude clause of an optional altitude, or its refusal.
Checked<std::optional<AltitudeClause>> optional_altitude_clause(const InstructionContext& context,
                                                                std::optional<std::uint32_t> altitude_ft);
// Adds the clause's read-back items to `readback` and gives its follow-on clause.
std::optional<FollowOnClause> merge_clause(TextMap& readback, std::optional<AltitudeClause>& clause);

// The approach-range check, then the runway named or the one in use.
struct WorkedRunway {
  const ControlledAerodrome* aerodrome = nullptr;
  std::string runway;
};
Checked<WorkedRunway> approach_runway(const InstructionContext& context, const std::optional<std::string>& runway);

// Where a builder checks the aeroplane stands at the aerodrome (3.0 NM).
Checked<const ControlledAerodrome*> at_aerodrome(const InstructionContext& context);

}  // namespace avrel::atc::instruction
