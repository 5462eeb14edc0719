// Arrival and landing: circuit join, landing clearance, arrival radials and
// the radial, DME-arc or course-reversal clearances.

#include <avrel/atc/ground.hpp>
#include <avrel/atc/operations.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include "answer.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

}  // namespace

// Any leg word not handled here, an empty one included, becomes a downwind join. The leg to join
// and the leg to report can differ: a base join reports final.
ControllerResponse circuit_join(const AerodromeController& c, std::string_view callsign, std::string_view leg_word) {
  std::string_view leg = "downwind";
  std::string_view report = "downwind";
  if (leg_word == "straight_in" || leg_word == "final") {
    leg = "final";
    report = "final";
  } else if (leg_word == "base") {
    leg = "base";
    report = "final";
  }
  const bool es = c.language == Language::Spanish;
  // The slots hold phrases in the controller's language, the readback fixed keys: a Spanish reply
  // says "izquierda" while the expected side stays "left".
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)},
                {"leg", phraseology::circuit_leg_phrase(leg, c.region, c.language)},
                {"side", es ? "izquierda" : "left"},
                {"report", phraseology::circuit_leg_phrase(report, c.region, c.language)}};
  // The number in sequence is given only on base or final and counts this aircraft after the
  // others, so two in the traffic make it number three.
  if (leg != "downwind") {
    slots["sequence"] = num::digit_words(std::to_string(c.traffic_count + 1), c.language);
  }
  TextMap readback{{"runway", c.runway_in_use}, {"leg", std::string(leg)}, {"side", "left"}};
  return reply_with(c, "circuit-join", callsign, AerodromeStation::Tower, std::move(slots), std::move(readback));
}

ControllerResponse landing_clearance(const AerodromeController& c, std::string_view callsign) {
  return reply_slots(c, "landing-clearance", callsign, AerodromeStation::Tower,
                     {{"runway", num::runway_designator(c.runway_in_use, c.language)},
                      {"wind", num::wind(c.wind_direction_deg, c.wind_speed_kt, std::nullopt, c.language)}},
                     {{"runway", c.runway_in_use}});
}

// Needs the aerodrome's reference point and gives nothing without it. The aircraft's position goes
// in as well, unlike the ground case in arrival_clearance.
std::optional<RadialFix> arrival_radial(const AerodromeController& c, double lat, double lon) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) {
    return std::nullopt;
  }
  return common::arrival_radial_fix(c.navaids, ref->lat, ref->lon, runway_in_use_course(c), lat, lon,
                                    radial_reason_inputs(c), c.flight_seed, false);
}

// The template follows the kind of fix, so one method words each kind the callers pass on. An arc
// is asked back only when the fix has one.
ControllerResponse radial_instruction(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, const RadialFix& fix) {
  TextMap slots = radial_slots(c, fix);
  slots["runway"] = num::runway_designator(c.runway_in_use, c.language);
  TextMap readback{{"radial", radial_text(fix.radial_deg)}, {"runway", c.runway_in_use}};
  if (fix.arc_dme_nm) {
    readback["arc"] = std::to_string(*fix.arc_dme_nm);
  }
  return reply_slots(c, radial_fix_template(fix.kind), callsign, station, std::move(slots), std::move(readback));
}

// This one always has an answer. Beyond 5 NM from the reference point it tries a radial; at
// exactly 5 or less, without a reference point, or when no fix is found, it falls through to the
// landing clearance.
ControllerResponse landing_or_arrival_radial(const AerodromeController& c, std::string_view callsign, double lat,
                                             double lon, AerodromeStation station) {
  if (const auto ref = navdata::airport_reference_point(c.aerodrome)) {
    if (navdata::distance_m(lat, lon, ref->lat, ref->lon) / navdata::METRES_PER_NM > 5.0) {
      if (const auto fix = arrival_radial(c, lat, lon)) {
        return radial_instruction(c, callsign, station, *fix);
      }
    }
  }
  return landing_clearance(c, callsign);
}

// Unlike landing_or_arrival_radial it has no fallback: without a reference point or a fix it
// returns nothing and leaves the answer to the caller.
std::optional<ControllerResponse> arrival_clearance(const AerodromeController& c, std::string_view callsign,
                                                    double lat, double lon, AerodromeStation station) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) {
    return std::nullopt;
  }
  const double course = runway_in_use_course(c);
  // On the ground the aircraft's position is not used for the fix, only the aerodrome's reference
  // point and the runway course.
  const auto fix = is_on_ground(c, lat, lon)
                       ? common::radial_between(c.navaids, ref->lat, ref->lon, course, radial_reason_inputs(c),
                                                c.flight_seed, true)
                       : common::arrival_radial_fix(c.navaids, ref->lat, ref->lon, course, lat, lon,
                                                    radial_reason_inputs(c), c.flight_seed, true);
  if (!fix) {
    return std::nullopt;
  }
  // A departure radial is answered here with the radial alone to read back. Through
  // radial_instruction the runway would be asked back too.
  if (fix->kind == RadialFixKind::DepartureRadial) {
    return reply_slots(c, "departure-radial", callsign, station, radial_slots(c, *fix),
                       {{"radial", radial_text(fix->radial_deg)}});
  }
  return radial_instruction(c, callsign, station, *fix);
}

// Gives the kind of the preferred approach, not its ident, and nothing when no approach is
// preferred for the runway.
std::optional<std::string> approach_for_runway_in_use(const AerodromeController& c) {
  if (auto p = operations::preferred_approach(c.procedures, c.runway_in_use)) {
    return std::move(p->kind);
  }
  return std::nullopt;
}

void set_runway_in_use(AerodromeController& c, std::string_view designator) {
  // Setting the same runway again must change nothing, or it would drop a held request and the
  // hold short still to be read back.
  if (designator == c.runway_in_use) {
    return;
  }
  c.runway_in_use.assign(designator);
  c.held_request.reset();
  // The change replaces the runway of a clearance still to be read back (the
  // change call asks the new runway back); its hold short belonged to the old route.
  if (const auto it = c.expected_readback.find("runway"); it != c.expected_readback.end()) {
    // Only a runway already awaited is replaced. When none is pending, no new readback is added
    // here.
    it->second.assign(designator);
  }
  c.expected_readback.erase("hold_short");
}

}  // namespace avrel::atc::ground
