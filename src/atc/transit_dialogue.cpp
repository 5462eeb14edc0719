// The controller's side of a transit run.

#include <avrel/atc/traffic.hpp>
#include <avrel/atc/transit.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>

#include <algorithm>
#include <array>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"
#include "text.hpp"

namespace avrel::atc::common {
namespace {

namespace num = phraseology::number;
using instruction::Sentence;

// The callsign is put in last and replaces one already among the slots. The readback is left
// empty, so a caller that expects one has to fill it in afterwards.
ControllerResponse transit_response(const TransitCallContext& context, std::string_view template_id, TextMap slots) {
  slots.insert_or_assign("callsign", phraseology::operators::spoken_callsign(context.callsign, context.language));
  return ControllerResponse{std::string(template_id), context.station, std::nullopt, std::move(slots), {}, std::nullopt};
}

}  // namespace

ControllerResponse transit_position_acknowledged(const TransitCallContext& context) {
  return transit_response(context, "position-report-acknowledged", {});
}

// Turns a trigger into one slot of the shared template, either a flag or spoken words. An unknown
// trigger gives no response at all, so the caller must handle the empty result.
std::optional<ControllerResponse> transit_report_request(const TransitCallContext& context, std::string_view trigger,
                                                         std::optional<std::string_view> fix, bool laps_known,
                                                         std::int64_t laps) {
  // Triggers whose slot has the very same name. The others are handled one by one, because their
  // slot is named differently or carries a value.
  static constexpr std::array<std::string_view, 8> SAME_NAME{"established", "dme",      "base",     "level",
                                                             "final",       "complete", "downwind", "position"};
  TextMap slots;
  if (trigger == "lapsComplete") {
    if (laps_known) {
      // Clamped before the narrowing cast: -3 laps becomes 0, where a bare cast would wrap it to
      // 4294967293.
      const auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(laps, 0, 4294967295LL));
      slots["laps"] = num::grouped_words(count, context.language);
    } else {
      slots["laps_complete"] = text::flag();
    }
  } else if (trigger == "fieldInSight") {
    slots["field_in_sight"] = text::flag();
  } else if (trigger == "overheadFix") {
    // Without a fix to spell, a plain flag under another slot name takes its place, so the two
    // cases stay distinguishable.
    if (fix) {
      slots["overhead_fix"] = phraseology::alphabet::spell(*fix, context.language);
    } else {
      slots["over_point"] = text::flag();
    }
  } else if (trigger == "holdEntered") {
    slots["hold_entered"] = text::flag();
  } else if (std::find(SAME_NAME.begin(), SAME_NAME.end(), trigger) != SAME_NAME.end()) {
    slots[std::string(trigger)] = text::flag();
  } else {
    return std::nullopt;
  }
  return transit_response(context, "transit-report-request", std::move(slots));
}

ControllerResponse transit_readback_request(const TransitCallContext& context) {
  return transit_response(context, "transit-readback-request", {});
}

ControllerResponse transit_intentions(const TransitCallContext& context) {
  return transit_response(context, "transit-intentions", {});
}

// Passes ready-made text through as the single slot. It bypasses transit_response, so no callsign
// slot is added, and the readback is whatever the caller supplies.
ControllerResponse transit_said(std::string said, std::string station, TextMap readback) {
  return ControllerResponse{"transit-said", std::move(station), std::nullopt, TextMap{{"text", std::move(said)}},
                            std::move(readback), std::nullopt};
}

ControllerResponse transit_continue(const TransitCallContext& context) {
  return transit_response(context, "transit-continue", {});
}

// Runs the checks first, in a fixed order: limit, route points, departure, squawk. The first
// failure is returned alone, and no slots are built until all have passed.
instruction::Checked<ControllerResponse> transit_clearance(const TransitCallContext& context,
                                                           const TransitClearanceSpec& spec,
                                                           const TransitClearanceCheck& check) {
  if (!check.limit_name) return instruction::refused(Sentence::TransitNoLimit, spec.limit);
  // Points match regardless of case. An empty route passes, while an empty list of known points
  // refuses any route.
  for (const std::string& point : spec.via) {
    const bool known = std::any_of(check.known_points.begin(), check.known_points.end(),
                                   [&](const std::string& k) { return text::iequals(k, point); });
    if (!known) return instruction::refused(Sentence::TransitNoPoint, point);
  }
  // Staffing matters only when the plan names a departure frequency; without one the clearance
  // leaves departure out.
  if (spec.departure_khz && !check.departure_staffed) return instruction::refused(Sentence::TransitNoDeparture);
  std::uint16_t code = 0;
  if (spec.squawk) {
    const auto value = instruction::octal_code(*spec.squawk);
    if (!value) return std::unexpected(squawk_code_rule());
    // A plan is outside input: it never makes the controller assign a
    // hijack, radio-failure or distress code.
    if (instruction::is_emergency_code(*value)) return instruction::refused(Sentence::EmergencySquawk, *spec.squawk);
    code = *value;
  } else {
    // With no code in the plan, one already assigned is kept; only when there is none is a code
    // worked out from the callsign.
    code = check.assigned_squawk ? *check.assigned_squawk : traffic::squawk_for_callsign(context.callsign);
  }
  const Language lang = context.language;
  // The limit is spoken by the name the check found, not by the plan's own text, which is used
  // only in the refusal.
  TextMap slots{{"station", context.station}, {"limit", *check.limit_name}};
  if (!spec.via.empty()) {
    std::string via;
    for (const std::string& point : spec.via) {
      // The separator goes in only once something is there, so two points give one comma between
      // them and none at either end.
      if (!via.empty()) via += ", ";
      via += phraseology::alphabet::spell(point, lang);
    }
    slots["via"] = std::move(via);
  }
  TextMap readback;
  // Exactly one of the two level slots is set, and the readback expects an altitude only when a
  // level was given. Without a level both stay out, so the pilot is not asked to read back
  // something never said.
  if (spec.level_ft) {
    slots[check.maintain ? "maintain" : "climb_to"] = num::feet(*spec.level_ft, lang);
    readback["altitude"] = text::decimal(*spec.level_ft);
  }
  slots["squawk"] = num::squawk(code, lang);
  // Expected in the readback of every clearance, whether the code came from the plan, an earlier
  // assignment or the callsign.
  readback["squawk"] = text::decimal(code);
  if (spec.departure_khz) slots["departure"] = num::frequency(*spec.departure_khz, false, lang);
  auto response = transit_response(context, "transit-clearance", std::move(slots));
  response.readback = std::move(readback);
  return response;
}

// Gives the bare refusal, not a failed result, so a function with a different result type can use
// it too; transit_clearance wraps it in std::unexpected itself.
instruction::InstructionRefusal squawk_code_rule() { return instruction::refuse(Sentence::TransitNotACode); }

}  // namespace avrel::atc::common
