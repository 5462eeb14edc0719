// Departure clearances: route clearance, takeoff (with the departure radial
// offered to one flight in three), takeoff from another runway, frequency release.

#include "text.hpp"
#include <avrel/atc/ground.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "answer.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

std::string wind_words(const AerodromeController& c) {
  return num::wind(c.wind_direction_deg, c.wind_speed_kt, std::nullopt, c.language);
}

}  // namespace

double runway_in_use_course(const AerodromeController& c) {
  const auto g = common::runway_geometry(c.aerodrome, c.runway_in_use);
  return g ? g->heading_true : 0.0;
}

RadialReasonInputs radial_reason_inputs(const AerodromeController& c) noexcept {
  return RadialReasonInputs{c.weather.visibility_m, c.traffic_count};
}

std::string radial_text(std::uint16_t radial_deg) {
  const unsigned r = radial_deg == 0 ? 360U : radial_deg;
  return fmt::format("{:03}", r);
}

TextMap radial_slots(const AerodromeController& c, const RadialFix& fix) {
  TextMap s;
  s["navaid"] = phraseology::alphabet::spell(fix.source.ident, c.language);
  s["frequency"] = num::frequency(fix.source.frequency_khz, false, c.language);
  s["radial"] = num::digit_words(radial_text(fix.radial_deg), c.language);
  if (fix.arc_dme_nm) {
    s["arc"] = num::digit_words(std::to_string(*fix.arc_dme_nm), c.language);
  }
  if (fix.dme_nm) {
    s["dme"] = num::digit_words(std::to_string(*fix.dme_nm), c.language);
  }
  if (fix.direction) {
    s[*fix.direction == RadialDirection::Inbound ? "inbound" : "outbound"] = text::flag();
  }
  std::string reason = phraseology::reason_phrase(radial_reason_word(fix.reason), c.language);
  if (!reason.empty()) {
    s["reason"] = std::move(reason);
  }
  return s;
}

std::optional<RadialFix> departure_radial(const AerodromeController& c) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) {
    return std::nullopt;
  }
  return common::radial_between(c.navaids, ref->lat, ref->lon, runway_in_use_course(c), radial_reason_inputs(c),
                                c.flight_seed, false);
}

std::uint32_t default_clearance_altitude(const AerodromeController& c) noexcept {
  const std::int64_t elevation = std::max<std::int64_t>(c.aerodrome.elevation_ft, 0);
  return static_cast<std::uint32_t>(elevation / 500 * 500 + 3000);
}

ControllerResponse route_clearance(const AerodromeController& c, std::string_view callsign,
                                   std::optional<std::string_view> destination, AerodromeStation station) {
  const bool es = c.language == Language::Spanish;
  TextMap slots;
  TextMap readback;
  slots["destination"] = destination ? std::string(*destination)
                                     : std::string(es ? "su destino según plan de vuelo"
                                                      : "the destination in your flight plan");
  if (const auto ref = navdata::airport_reference_point(c.aerodrome)) {
    if (const auto fix = common::radial_between(c.navaids, ref->lat, ref->lon, runway_in_use_course(c),
                                                radial_reason_inputs(c), c.flight_seed, true)) {
      const std::string radial = num::digit_words(radial_text(fix->radial_deg), c.language);
      const std::string navaid = phraseology::alphabet::spell(fix->source.ident, c.language);
      slots["route"] = es ? fmt::format("salida por radial {} del VOR {}", radial, navaid)
                          : fmt::format("depart on the {} radial of {}", radial, navaid);
      readback["radial"] = radial_text(fix->radial_deg);
    }
  }
  // The level and the route are read back with the code, so a wrong one is
  // caught; above the transition altitude it is a flight level, as every
  // other level the controller gives.
  const std::uint32_t altitude = default_clearance_altitude(c);
  slots["altitude"] = common::level_words(altitude, c.aerodrome.transition_alt, c.language);
  readback["altitude"] = std::to_string(altitude);
  const std::uint16_t code = call_squawk(c, callsign);
  slots["squawk"] = num::squawk(code, c.language);
  readback["squawk"] = std::to_string(code);
  return reply_with(c, "route-clearance", callsign, station, std::move(slots), std::move(readback));
}

ControllerResponse takeoff_clearance(const AerodromeController& c, std::string_view callsign) {
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)}, {"wind", wind_words(c)}};
  TextMap readback{{"runway", c.runway_in_use}};
  // The departure instruction goes before the clearance, in the same
  // transmission, so "cleared for take-off" is the last thing the pilot hears.
  if (const auto fix = departure_radial(c)) {
    slots.merge(radial_slots(c, *fix));
    readback["radial"] = radial_text(fix->radial_deg);
  }
  return reply_slots(c, "takeoff-clearance", callsign, AerodromeStation::Tower, std::move(slots), std::move(readback));
}

ControllerResponse takeoff_request(const AerodromeController& c, std::string_view callsign,
                                   std::string_view designator) {
  const double tailwind = tailwind_component(c, designator);
  const std::string runway = num::runway_designator(designator, c.language);
  if (tailwind > 10.0) {
    const auto knots = avrel::common::saturating_cast<std::uint32_t>(std::round(tailwind));
    TextMap slots{{"runway", runway},
                  {"wind", wind_words(c)},
                  {"tailwind", num::digit_words(std::to_string(knots), c.language)},
                  {"active", num::runway_designator(c.runway_in_use, c.language)}};
    return reply_slots(c, "runway-request-tailwind", callsign, AerodromeStation::Tower, std::move(slots), {});
  }
  return reply_slots(c, "takeoff-clearance-requested", callsign, AerodromeStation::Tower,
                    {{"runway", runway}, {"wind", wind_words(c)}}, {{"runway", std::string(designator)}});
}

ControllerResponse frequency_released(const AerodromeController& c, std::string_view callsign,
                                      AerodromeStation station, bool farewell) {
  ControllerResponse r = reply(c, "frequency-released", callsign, station);
  if (farewell) {
    r.slots["farewell"] = text::flag();
  }
  return r;
}

}  // namespace avrel::atc::ground
