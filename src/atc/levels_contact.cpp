// Levels, positions and hand-offs: the level report and level request, the
// acknowledged position report, asking for a position, and the contact
// instruction to another station.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>

#include <string>
#include <variant>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
constexpr std::string_view kLevelsLog = "avrel::atc";

// An answer whose slots carry the callsign but no station; the station name
// is still the response's.
ControllerResponse levels_own_answer(const AerodromeController& c, std::string_view template_id,
                                     std::string_view callsign, AerodromeStation station) {
  return reply(c, template_id, callsign, station);
}

// The frequency is stored twice: in words for the spoken slot, and as plain kHz digits in the
// readback.
ControllerResponse levels_contact_answer(const AerodromeController& c, std::string_view callsign,
                                         AerodromeStation answering, std::string next, std::uint32_t khz) {
  ControllerResponse r = levels_own_answer(c, "contact-instruction", callsign, answering);
  r.slots["next"] = std::move(next);
  r.slots["frequency"] = num::frequency(khz, false, c.language);
  r.readback["frequency"] = text::decimal(khz);
  return r;
}

}  // namespace

// Answers with a climb when the filed cruising level is well above the reported one, and otherwise
// just acknowledges, including when no altitude was given.
std::optional<ControllerResponse> level_report(AerodromeController& c, std::string_view callsign,
                                               AerodromeStation station, std::optional<std::int32_t> altitude_ft) {
  // A closed plan is treated like no plan at all, so its cruising level can no longer trigger a
  // climb.
  const FiledFlightPlan* plan = c.flight_plan && !c.flight_plan->closed ? &*c.flight_plan : nullptr;
  // The tests before the comparison guard the two values it reads, so they must stay in front. The
  // margin is strict: with 35000 filed, a report of 34600 is only acknowledged, while 34599 gets
  // the climb. Widening to 64 bits keeps the added 400 from overflowing and avoids comparing
  // signed with unsigned.
  const bool climb = plan != nullptr && altitude_ft && plan->cruising_level_ft && !c.view.on_ground &&
                     static_cast<std::int64_t>(*plan->cruising_level_ft) > static_cast<std::int64_t>(*altitude_ft) + 400;
  if (!climb) {
    return reply_with(c, "level-acknowledged", callsign, station, {}, {});
  }
  // Can be read without a check, because a climb is only chosen when both the plan and its level
  // exist.
  const std::uint32_t level = *plan->cruising_level_ft;
  TextMap slots;
  TextMap readback;
  slots["altitude"] = common::level_words(level, c.aerodrome.transition_alt, c.language);
  readback["altitude"] = text::decimal(level);
  return reply_with(c, "climb-instruction", callsign, station, std::move(slots), std::move(readback));
}

// Runs the requested altitude through the shared level rules and answers with the altitude
// instruction, or asks the pilot to say the level again.
std::optional<ControllerResponse> level_change_request(AerodromeController& c, std::string_view callsign,
                                                       std::optional<std::int32_t> altitude_ft) {
  // Levels are the Tower's whichever station was called.
  const AerodromeStation tower = AerodromeStation::Tower;
  // Negative values must stop here, because the cast to unsigned below would turn -100 into
  // 4294967196. Zero goes on to the level rules.
  if (!altitude_ft || *altitude_ft < 0) {
    return levels_own_answer(c, "say-level", callsign, tower);
  }
  common::LevelContext context;
  context.elevation_ft = c.aerodrome.elevation_ft;
  context.transition_altitude_ft = c.aerodrome.transition_alt;
  // The transition level is held as text. If it is absent or cannot be parsed, the context keeps
  // its default, and a value too large for the signed field is capped rather than wrapped.
  if (c.aerodrome.transition_level) {
    if (const auto tl = common::parse_level(*c.aerodrome.transition_level)) {
      context.transition_level_ft = avrel::common::saturating_cast<std::int32_t>(*tl);
    }
  }
  context.qnh_hpa = c.weather.qnh_hpa;
  // The altimeter setting is passed on only where the aerodrome works in inches; the QNH is passed
  // on in every case.
  if (ground::altimeter_in_inches(c)) context.altimeter = c.weather.altimeter;
  // A known position is taken as the sign that the altitude in the same view can be used.
  const bool current_known = c.view.position.has_value();
  auto levels = common::level_slots(static_cast<std::uint32_t>(*altitude_ft), current_known, c.view.altitude_ft,
                                    context, c.language);
  if (const auto* refused = std::get_if<common::LevelRefusal>(&levels)) {
    // The pilot hears the same "say-level" as for a missing altitude, so the log is the only place
    // where this function records the reason.
    avrel::common::logging::info(kLevelsLog, "level not approved", {{"refusal", refused->display()}});
    return levels_own_answer(c, "say-level", callsign, tower);
  }
  auto& accepted = std::get<common::LevelSlots>(levels);
  ControllerResponse r = levels_own_answer(c, "altitude-instruction", callsign, tower);
  // Adds the level slots to those the reply already has, replacing any with the same key, whereas
  // the readback is replaced as a whole.
  for (auto& [key, value] : accepted.slots) {
    r.slots.insert_or_assign(key, std::move(value));
  }
  r.readback = std::move(accepted.readback);
  return r;
}

// The next fix is optional, and its slot is left out rather than set empty. The text is copied, so
// the response does not depend on the caller's buffer.
std::optional<ControllerResponse> position_report_acknowledged(AerodromeController& c, std::string_view callsign,
                                                               AerodromeStation station,
                                                               std::optional<std::string_view> next_fix) {
  TextMap slots;
  if (next_fix) {
    slots["next_fix"] = std::string(*next_fix);
  }
  return reply_with(c, "position-report-acknowledged", callsign, station, std::move(slots), {});
}

// Changes nothing on the controller, so it can be repeated as often as needed.
ControllerResponse ask_position(const AerodromeController& c, std::string_view callsign, AerodromeStation station) {
  return reply_with(c, "report-position", callsign, station, {}, {});
}

// The answering station is the one speaking; the next one is the station to call, and its name is
// looked up from the controller.
ControllerResponse contact_instruction(const AerodromeController& c, std::string_view callsign,
                                       AerodromeStation answering, AerodromeStation next, std::uint32_t khz) {
  return levels_contact_answer(c, callsign, answering, station_name(c, next), khz);
}

// For a unit that is known by its name and not as one of the aerodrome's stations. The name is
// used as given, without any lookup.
ControllerResponse contact_instruction_named(const AerodromeController& c, std::string_view callsign,
                                             AerodromeStation answering, std::string_view unit_name,
                                             std::uint32_t khz) {
  return levels_contact_answer(c, callsign, answering, std::string(unit_name), khz);
}

}  // namespace avrel::atc::ground
