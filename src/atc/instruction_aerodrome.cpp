// Builders of the aerodrome's own instructions: circuit, takeoff, go-around,
// landing, departure, circling and side-step.

#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>

#include "instruction_builders.hpp"
#include "instruction_refusals.hpp"
#include "text.hpp"

namespace avrel::atc::instruction {
namespace {

namespace num = phraseology::number;

// Elevation (below sea level counted as 0) plus `above`, up to the next 100 ft.
std::uint32_t aerodrome_rounded_height(std::int32_t elevation_ft, std::uint32_t above) noexcept {
  // The sum is taken in 64 bits, so a large elevation plus `above` can't wrap before it is
  // rounded.
  const std::uint64_t raw = static_cast<std::uint64_t>(std::max(elevation_ft, 0)) + above;
  // Adding 99 before the integer division rounds up, while an exact hundred stays as it is: 433 +
  // 1000 = 1433 becomes 1500, and 1500 stays 1500.
  return static_cast<std::uint32_t>((raw + 99U) / 100U * 100U);
}

std::string aerodrome_wind(const ControlledAerodrome& a, Language language) {
  return num::wind(a.wind_direction_deg, a.wind_speed_kt, std::nullopt, language);
}

// The checks circling and side-step share: a published approach flown to a
// resolved runway, with the runway landed on one of the aerodrome's.
struct AerodromeApproachRunways {
  const ControlledAerodrome* aerodrome = nullptr;
  std::string approached;
  // Spelled as in the aerodrome's own runway list, not as the instruction wrote it.
  std::string landing;
};

// Refuses in a fixed order: the kind of approach, then the runway approached, then the runway
// landed on. It doesn't check that the approach exists or how the two runways relate; each caller
// does that afterwards with its own rule. `what` only names the manoeuvre in the first refusal.
Checked<AerodromeApproachRunways> aerodrome_approach_runways(const InstructionContext& context, ApproachKind kind,
                                                             const std::optional<std::string>& runway,
                                                             std::string_view land_on, std::string_view what) {
  if (!is_published(kind)) return refused(Sentence::NotPublishedFollow, what);
  auto worked = approach_runway(context, runway);
  if (!worked) return std::unexpected(std::move(worked.error()));
  const ControlledAerodrome& a = *worked->aerodrome;
  // Matched with same_runway instead of string equality, so the caller gets the aerodrome's
  // designator whatever form `land_on` had.
  const auto it =
      std::find_if(a.runways.begin(), a.runways.end(), [&](const std::string& r) { return same_runway(r, land_on); });
  if (it == a.runways.end()) return refused(Sentence::NoSuchRunway, a.ident, land_on);
  return AerodromeApproachRunways{&a, std::move(worked->runway), *it};
}

}  // namespace

// The three joins share one path and differ only in leg, report and sequence. Every other action
// returns from its own case except OverheadJoin, which leaves the switch for the refusal at the
// end.
Checked<ControllerResponse> render_circuit(const InstructionContext& context, const Circuit& i) {
  if (!context.aerodrome) return refused(Sentence::NoAerodromeWorked);
  const ControlledAerodrome& a = *context.aerodrome;
  const Language lang = context.language;
  switch (i.action) {
    case CircuitActionKind::JoinDownwind:
    case CircuitActionKind::JoinBase:
    case CircuitActionKind::StraightIn: {
      auto runway = resolve_runway(a, optional_view(i.runway));
      if (!runway) return std::unexpected(std::move(runway.error()));
      // This English word serves both as the key for the spoken leg phrase and as the readback
      // value, so it must not be translated.
      const std::string_view leg = i.action == CircuitActionKind::JoinDownwind ? "downwind"
                                   : i.action == CircuitActionKind::JoinBase   ? "base"
                                                                               : "final";
      // A join without a turn direction counts as left-hand, because an empty `turn` doesn't equal
      // Right.
      const bool right = i.turn == TurnSide::Right;
      const bool spanish = lang == Language::Spanish;
      // Slots hold the words to be spoken in the context's language. A downwind join is told to
      // report downwind; base and straight-in joins are told to report final.
      TextMap slots{{"station", a.station},
                    {"runway", num::runway_designator(*runway, lang)},
                    {"leg", phraseology::circuit_leg_phrase(leg, context.region, lang)},
                    {"side", right ? (spanish ? "derecha" : "right") : (spanish ? "izquierda" : "left")},
                    {"report", phraseology::circuit_leg_phrase(
                                   i.action == CircuitActionKind::JoinDownwind ? "downwind" : "final", context.region,
                                   lang)}};
      if (i.action != CircuitActionKind::JoinDownwind) {
        // The aircraft comes after the traffic already in the circuit: with circuit_traffic 2 it
        // is number 3, with none it is number 1. A downwind join gets no number here.
        slots["sequence"] = num::digit_words(text::decimal(a.circuit_traffic + 1), lang);
      }
      // The readback keeps plain, language-independent values, unlike the slots: a Spanish
      // right-hand join has "derecha" in the slot but "right" here.
      TextMap readback{{"runway", *runway}, {"leg", std::string(leg)}, {"side", right ? "right" : "left"}};
      return assemble_response(context, "circuit-join", a.station, std::move(slots), std::move(readback),
                               std::nullopt);
    }
    case CircuitActionKind::ExtendDownwind:
      return assemble_response(context, "extend-downwind", a.station, {}, {}, std::nullopt);
    case CircuitActionKind::Orbit: {
      // Unlike a join, an orbit has no default side, so a missing direction is refused.
      if (!i.turn) return refused(Sentence::OrbitDirection);
      // The slot's name carries the direction; its value is only a flag, and exactly one of the
      // two names is set.
      TextMap slots{{*i.turn == TurnSide::Left ? "left" : "right", text::flag()}};
      return assemble_response(context, "orbit-instruction", a.station, std::move(slots), {}, std::nullopt);
    }
    case CircuitActionKind::OverheadJoin:
      break;
  }
  return refused(Sentence::OverheadJoin);
}

// The wind is spoken but left out of the readback, which holds the runway alone.
Checked<ControllerResponse> render_takeoff(const InstructionContext& context, const Takeoff& i) {
  auto aerodrome = at_aerodrome(context);
  if (!aerodrome) return std::unexpected(std::move(aerodrome.error()));
  const ControlledAerodrome& a = **aerodrome;
  auto runway = resolve_runway(a, optional_view(i.runway));
  if (!runway) return std::unexpected(std::move(runway.error()));
  TextMap slots{{"runway", num::runway_designator(*runway, context.language)},
                {"wind", aerodrome_wind(a, context.language)}};
  TextMap readback{{"runway", *runway}};
  return assemble_response(context, "takeoff-clearance", a.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

Checked<ControllerResponse> render_go_around(const InstructionContext& context, const GoAround&) {
  // A go-around is not refused for want of an aerodrome: it still goes out from the context's
  // station, without an altitude or a leg to report, since both come from aerodrome data.
  if (!context.aerodrome) return assemble_response(context, "go-around-instructed", context.station, {}, {}, std::nullopt);
  const ControlledAerodrome& a = *context.aerodrome;
  // At an elevation of 433 ft this gives 1500 ft; at or below sea level it gives 1000 ft.
  const std::uint32_t altitude = aerodrome_rounded_height(a.elevation_ft, 1000);
  TextMap slots{{"altitude", num::feet(altitude, context.language)},
                {"report", phraseology::circuit_leg_phrase("downwind", context.region, context.language)}};
  TextMap readback{{"altitude", text::decimal(altitude)}};
  return assemble_response(context, "go-around-instructed", a.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

Checked<ControllerResponse> render_landing(const InstructionContext& context, const Landing& i) {
  if (!context.aerodrome) return refused(Sentence::NoAerodromeWorked);
  const ControlledAerodrome& a = *context.aerodrome;
  const double d = distance_nm(a.latitude, a.longitude, context.latitude, context.longitude);
  // Written as a negated comparison so that a NaN distance is refused too. Exactly 10 NM is still
  // accepted.
  if (!(d <= 10.0)) return refused(Sentence::LandingTooFar, d, a.ident, 10.0);
  auto runway = resolve_runway(a, optional_view(i.runway));
  if (!runway) return std::unexpected(std::move(runway.error()));
  TextMap slots{{"runway", num::runway_designator(*runway, context.language)},
                {"wind", aerodrome_wind(a, context.language)}};
  std::string_view template_id = "landing-clearance";
  switch (i.landing) {
    case LandingClearanceKind::Land:
      break;
    case LandingClearanceKind::LowApproach:
      template_id = "low-approach-clearance";
      break;
    case LandingClearanceKind::TouchAndGo:
    case LandingClearanceKind::StopAndGo:
      // Both kinds share the "touch-and-go" template, and this flag tells them apart.
      slots[i.landing == LandingClearanceKind::TouchAndGo ? "touch" : "stop"] = text::flag();
      // Other traffic in the circuit turns the request down within the transmission itself: the
      // pilot hears an answer with the traffic count, and the caller gets a response, not an
      // error. Exactly one of "refused" and "approved" is set.
      if (a.circuit_traffic != 0) {
        slots["refused"] = text::flag();
        slots["traffic"] = text::decimal(a.circuit_traffic);
      } else {
        slots["approved"] = text::flag();
      }
      template_id = "touch-and-go";
      break;
  }
  TextMap readback{{"runway", *runway}};
  return assemble_response(context, template_id, a.station, std::move(slots), std::move(readback), std::nullopt);
}

Checked<ControllerResponse> render_departure(const InstructionContext& context, const Departure& i) {
  auto aerodrome = at_aerodrome(context);
  if (!aerodrome) return std::unexpected(std::move(aerodrome.error()));
  const ControlledAerodrome& a = **aerodrome;
  const Language lang = context.language;
  auto runway = resolve_runway(a, optional_view(i.runway));
  if (!runway) return std::unexpected(std::move(runway.error()));
  TextMap slots{{"runway", num::runway_designator(*runway, lang)}};
  TextMap readback{{"runway", *runway}};
  // Altitude and squawk are optional. When absent, they appear in neither the slots nor the
  // readback; when present but not acceptable, they refuse the whole departure before any
  // procedure is looked up.
  if (i.altitude_ft) {
    auto words = altitude_words(context, *i.altitude_ft);
    if (!words) return std::unexpected(std::move(words.error()));
    slots["altitude"] = std::move(*words);
    readback["altitude"] = text::decimal(*i.altitude_ft);
  }
  if (i.squawk) {
    auto code = assignable_squawk(*i.squawk);
    if (!code) return std::unexpected(std::move(code.error()));
    slots["squawk"] = num::squawk(*code, lang);
    readback["squawk"] = text::decimal(*code);
  }
  // Stays in force for Vectors, which adds nothing of its own.
  std::string_view template_id = "radar-departure";
  switch (i.procedure) {
    case DepartureKind::Sid: {
      // Searched with the resolved runway, so the SID is chosen for the runway the clearance
      // names.
      auto sid = find_sid_or_star(context, navdata::cifp::ProcedureKind::Sid, i.name, *runway,
                                  optional_view(i.toward));
      if (!sid) return std::unexpected(std::move(sid.error()));
      const auto& p = **sid;
      slots["sid"] = phraseology::alphabet::spoken_procedure_name(p.ident, navdata::cifp::procedure_fix_names(p), lang);
      readback["sid"] = p.ident;
      // Without a matching transition the clearance still goes out, just without that slot. The
      // pair holds the readback value first and the spoken form second.
      if (auto t = named_transition(p, i.toward, lang)) {
        slots["transition"] = std::move(t->second);
        readback["transition"] = std::move(t->first);
      }
      template_id = "sid-clearance";
      break;
    }
    case DepartureKind::Omnidirectional:
      // Rounded up like the go-around altitude: an elevation of 433 ft gives 827, spoken as 900
      // ft. It is not added to the readback.
      slots["turn_altitude"] = num::feet(aerodrome_rounded_height(a.elevation_ft, 394), lang);
      template_id = "omnidirectional-departure";
      break;
    case DepartureKind::Vectors:
      break;
  }
  return assemble_response(context, template_id, a.station, std::move(slots), std::move(readback), std::nullopt);
}

Checked<ControllerResponse> render_circling(const InstructionContext& context, const Circling& i) {
  auto runways = aerodrome_approach_runways(context, i.approach, i.runway, i.circle_to, "circling approach");
  if (!runways) return std::unexpected(std::move(runways.error()));
  // Circling needs two different runways; landing on the one approached would be a straight-in
  // landing.
  if (same_runway(runways->landing, runways->approached)) return refused(Sentence::CircleSameRunway);
  // Only the existence of the approach matters here, and it is looked up for the runway
  // approached, not the one circled to.
  if (auto found = find_published_approach(context, i.approach, runways->approached); !found) {
    return std::unexpected(std::move(found.error()));
  }
  TextMap slots{{"runway", num::runway_designator(runways->approached, context.language)},
                {"circle", num::runway_designator(runways->landing, context.language)}};
  approach_kind_slots(slots, i.approach, std::nullopt, context.language);
  // With no side given, neither flag is set and the clearance leaves the direction open.
  if (i.side) slots[*i.side == TurnSide::Left ? "left" : "right"] = text::flag();
  TextMap readback{{"runway", runways->approached}, {"circle", runways->landing}};
  return assemble_response(context, "circling-clearance", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

Checked<ControllerResponse> render_side_step(const InstructionContext& context, const SideStep& i) {
  auto runways = aerodrome_approach_runways(context, i.approach, i.runway, i.to_runway, "side-step");
  if (!runways) return std::unexpected(std::move(runways.error()));
  const auto [from_number, from_side] = split_runway(runways->approached);
  const auto [to_number, to_side] = split_runway(runways->landing);
  // Parallel means the same number with two different, non-empty sides: 16L to 16R passes, while
  // 16L to 34R, 16 to 16R and 16L to 16L are refused.
  if (from_number != to_number || from_side.empty() || to_side.empty() || from_side == to_side) {
    return refused(Sentence::NotParallel, runways->approached, runways->landing);
  }
  if (auto found = find_published_approach(context, i.approach, runways->approached); !found) {
    return std::unexpected(std::move(found.error()));
  }
  TextMap slots{{"runway", num::runway_designator(runways->approached, context.language)},
                {"sidestep", num::runway_designator(runways->landing, context.language)}};
  approach_kind_slots(slots, i.approach, std::nullopt, context.language);
  TextMap readback{{"runway", runways->approached}, {"sidestep", runways->landing}};
  // Sent from the context's station, as for circling, whereas the circuit, takeoff and landing
  // calls use the aerodrome's own.
  return assemble_response(context, "sidestep-clearance", context.station, std::move(slots), std::move(readback),
                           std::nullopt);
}

}  // namespace avrel::atc::instruction
