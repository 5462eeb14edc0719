// Using a runway: naming it, crossing it, departing from it, holding short
// or continuing the approach while it is occupied, touch-and-go and
// go-arounds.

#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <cmath>
#include <limits>

#include "runway_picture.hpp"
#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;
using traffic_info::RunwayOccupancy;

// The runway end nearest the point; a later end only when strictly nearer.
const navdata::AptRunwayEnd* nearest_end(const AerodromeController& c, double lat, double lon, double& metres) {
  // With no runways this stays null and the distance stays infinite, so a caller that checks
  // either one sees that nothing was found.
  const navdata::AptRunwayEnd* best = nullptr;
  metres = std::numeric_limits<double>::infinity();
  for (const auto& r : c.aerodrome.runways) {
    for (const auto& e : r.ends) {
      const double d = navdata::distance_m(lat, lon, e.lat, e.lon);
      // The null test takes the first end whatever its distance, so a null result means the
      // aerodrome has no runway ends, not that the distances were unusable.
      if (best == nullptr || d < metres) {
        best = &e;
        metres = d;
      }
    }
  }
  return best;
}

// "on_final" is what remains when the runway itself is free, so it is only true if the caller has
// already seen traffic on final. hold_short_for_traffic has; continue_approach asks only about an
// occupied runway and so never gets that key.
std::string_view occupancy_key(const RunwayPicture& p) noexcept {
  return p.on_runway() ? "on_runway" : p.departing() ? "departing" : "on_final";
}

// Shared by the acknowledged and the instructed go-around, so both speak the same altitude and the
// same downwind report.
TextMap go_around_slots(const AerodromeController& c) {
  return {{"altitude", num::feet(go_around_altitude(c), c.language)},
          {"report", phraseology::circuit_leg_phrase("downwind", c.region, c.language)}};
}

}  // namespace

// Both bounds are excluded and relative to the field: at an elevation of 500 ft, targets above 550
// ft and below 3000 ft count. This keeps taxiing and overflying aircraft out of traffic_on_final
// and local_traffic.
bool in_circuit_band(const AerodromeController& c, double altitude_ft) noexcept {
  const double elevation = static_cast<double>(c.aerodrome.elevation_ft);
  return std::isfinite(altitude_ft) && altitude_ft > elevation + 50.0 && altitude_ft < elevation + 2500.0;
}

RunwayPicture runway_picture(const AerodromeController& c, std::string_view designator) {
  RunwayPicture p;
  const auto geometry = common::runway_geometry(c.aerodrome, designator);
  // An unknown designator gives the default picture, which reads as not occupied. A caller that
  // must tell "free" from "unknown" has to look at has_geometry.
  if (!geometry) {
    return p;
  }
  p.has_geometry = true;
  p.status = traffic_info::runway_status(*geometry, static_cast<double>(c.aerodrome.elevation_ft), c.view.traffic);
  return p;
}

bool local_traffic(const AerodromeController& c) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref) {
    return false;
  }
  for (const TrafficTarget& t : c.view.traffic) {
    if (in_circuit_band(c, t.altitude_ft) && navdata::distance_nm(ref->lat, ref->lon, t.lat, t.lon) <= 5.0) {
      return true;
    }
  }
  return false;
}

// Both sides are normalised for the comparison, but the result is the aerodrome's own spelling, so
// what is stored, spoken and expected in a readback comes from the airport data and not from the
// pilot's words.
std::optional<std::string> resolve_runway(const AerodromeController& c, std::string_view designator) {
  const std::string want = normalise_designator(designator);
  for (const auto& r : c.aerodrome.runways) {
    for (const auto& e : r.ends) {
      if (normalise_designator(e.designator) == want) {
        return e.designator;
      }
    }
  }
  return std::nullopt;
}

// The distance of the nearest target on final, in nautical miles. An empty result means either
// that nobody is on final or that the runway's geometry is unknown.
std::optional<double> traffic_on_final(const AerodromeController& c, std::string_view designator) {
  const auto geometry = common::runway_geometry(c.aerodrome, designator);
  if (!geometry) {
    return std::nullopt;
  }
  std::optional<double> nearest;
  for (const TrafficTarget& t : c.view.traffic) {
    // The height is checked first, so a target standing on the ground in line with the runway is
    // not taken for one on final.
    if (!in_circuit_band(c, t.altitude_ft)) {
      continue;
    }
    const auto rel = common::relative_to_runway(*geometry, t.lat, t.lon);
    if (rel.on_final && (!nearest || rel.distance_nm < *nearest)) {
      nearest = rel.distance_nm;
    }
  }
  return nearest;
}

// Works out which runway is meant, then approves the crossing or holds the aircraft short. The
// order is the named runway, then the nearest runway end to the aircraft, then a request to say
// the runway again.
ControllerResponse runway_crossing_request(AerodromeController& c, std::string_view callsign,
                                           AerodromeStation station, double lat, double lon,
                                           std::optional<std::string_view> runway) {
  // A named runway that the aerodrome does not have ends up empty just like an unnamed one, and
  // the position decides instead.
  std::optional<std::string> designator = runway ? resolve_runway(c, *runway) : std::nullopt;
  if (!designator) {
    double metres = 0.0;
    const navdata::AptRunwayEnd* end = nearest_end(c, lat, lon, metres);
    // Written as a negated "within 3000 m" so that a distance that is not a number is refused too;
    // "metres > 3000.0" would let it through.
    if (end == nullptr || !(metres <= 3000.0)) {
      const std::vector<std::string> element{"runway"};
      return say_again(c, callsign, element, station);
    }
    designator = end->designator;
  }
  const RunwayPicture picture = runway_picture(c, *designator);
  const auto final_nm = traffic_on_final(c, *designator);
  // Traffic on final blocks a crossing only inside 2 NM. With a target at 1.5 NM the aircraft is
  // held; at 3 NM it is approved but told to expedite, since final_nm has a value; with nobody on
  // final it is approved without that.
  if (!picture.occupied() && !(final_nm && *final_nm < 2.0)) {
    return runway_crossing_approved(c, callsign, station, *designator, final_nm.has_value(), false);
  }
  // Keeps the resolved designator, not the pilot's wording, with the station and the time of the
  // request. It replaces whatever request was held before.
  c.held_request = HeldRequest{held::RunwayCrossing{*designator}, station, c.view.now};
  // An occupied runway takes precedence over traffic on final as the spoken reason, and a
  // departing aircraft is also given as "on_runway" here, unlike in hold_short_for_traffic.
  TextMap slots{{"runway", num::runway_designator(*designator, c.language)},
                {"reason", phraseology::traffic_position_phrase(picture.occupied() ? "on_runway" : "on_final",
                                                                c.language)}};
  return reply_with(c, "runway-crossing-hold", callsign, station, std::move(slots), {{"hold_short", *designator}});
}

ControllerResponse runway_crossing_approved(AerodromeController& c, std::string_view callsign,
                                            AerodromeStation station, std::string_view designator, bool expedite,
                                            bool now) {
  // The approval is recorded in the controller's state as well as spoken, so this must run for a
  // crossing released later just as for one approved at once.
  c.runway_crossing = std::string(designator);
  TextMap slots{{"runway", num::runway_designator(designator, c.language)}};
  // Flag slots are present or absent: when the condition is false the slot is left out altogether,
  // not set to an empty text.
  if (expedite) {
    slots["expedite"] = text::flag();
  }
  if (now) {
    slots["now"] = text::flag();
  }
  return reply_with(c, "runway-crossing-approved", callsign, station, std::move(slots),
                    {{"runway", std::string(designator)}});
}

// Tries the named runway, then the runway the aircraft stands on, then the nearest runway end. The
// last two need the aircraft on the ground.
std::optional<std::string> departure_runway(const AerodromeController& c, std::optional<std::string_view> named,
                                            double lat, double lon) {
  if (named) {
    // A name that does not resolve is not an error: the position is tried next.
    if (auto found = resolve_runway(c, *named)) {
      return found;
    }
  }
  if (!is_on_ground(c, lat, lon)) {
    return std::nullopt;
  }
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  // Only the first 400 m count as lined up for departure. Further along, the aircraft falls
  // through to the nearest-end test below, which may settle on the opposite end.
  if (const auto* on = std::get_if<navdata::position::OnRunway>(&where); on != nullptr && on->from_threshold_m <= 400.0) {
    return on->designator;
  }
  double metres = 0.0;
  const navdata::AptRunwayEnd* end = nearest_end(c, lat, lon, metres);
  // The same 400 m limit serves an aircraft waiting beside the runway, far tighter than the 3000 m
  // allowed for a crossing, because here the result is the runway it will depart from.
  if (end != nullptr && metres <= 400.0) {
    return end->designator;
  }
  return std::nullopt;
}

// Empty means there is no traffic reason to hold and nothing was changed. Otherwise the take-off
// is stored as the held request and the pilot is told why.
std::optional<ControllerResponse> hold_short_for_traffic(AerodromeController& c, std::string_view callsign) {
  const RunwayPicture picture = runway_picture(c, c.runway_in_use);
  // Traffic on final holds a departure at any distance; only a crossing may go ahead of it.
  if (!picture.occupied() && !traffic_on_final(c, c.runway_in_use)) {
    return std::nullopt;
  }
  c.held_request = HeldRequest{held::Takeoff{}, AerodromeStation::Tower, c.view.now};
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)},
                {"reason", phraseology::traffic_position_phrase(occupancy_key(picture), c.language)}};
  return reply_with(c, "hold-short-traffic", callsign, AerodromeStation::Tower, std::move(slots),
                    {{"hold_short", c.runway_in_use}});
}

// Answers only when the aircraft is within 6 NM of the reference point and the runway in use is
// occupied. Empty leaves the decision to the caller, and no request is held.
std::optional<ControllerResponse> continue_approach(AerodromeController& c, std::string_view callsign, double lat,
                                                    double lon) {
  const auto ref = navdata::airport_reference_point(c.aerodrome);
  if (!ref || navdata::distance_nm(lat, lon, ref->lat, ref->lon) > 6.0) {
    return std::nullopt;
  }
  const RunwayPicture picture = runway_picture(c, c.runway_in_use);
  if (!picture.occupied()) {
    return std::nullopt;
  }
  c.held_request = HeldRequest{held::Landing{}, AerodromeStation::Tower, c.view.now};
  // The key itself is the slot's name here, "on_runway" or "departing", whereas
  // hold_short_for_traffic passes it through the vocabulary as a spoken reason.
  TextMap slots{{"runway", num::runway_designator(c.runway_in_use, c.language)},
                {std::string(occupancy_key(picture)), text::flag()}};
  return reply_with(c, "continue-approach", callsign, AerodromeStation::Tower, std::move(slots), {});
}

namespace {

// An aircraft going around or climbing away after take-off is not on an
// approach: it is joined to the circuit before it is cleared to land. After a
// go-around that holds until it is seen back on base or final (or descending,
// where the runway's geometry is unknown), however short its circuit.
constexpr double kClimbingAwayFpm = 300.0;
constexpr double kDescendingFpm = -300.0;

// Reads the position without checking it, so the caller must have made sure there is one;
// climbing_away does so first.
bool back_on_approach(const AerodromeController& c) noexcept {
  const auto g = common::runway_geometry(c.aerodrome, c.runway_in_use);
  if (!g) {
    // Without geometry no leg can be worked out, so a descent of 300 ft/min or more stands in for
    // base or final.
    return c.view.vertical_speed_fpm <= kDescendingFpm;
  }
  const CircuitLeg leg = common::circuit_leg(*g, c.view.position->lat, c.view.position->lon, c.view.heading_deg,
                                             c.view.height_ft, false, c.view.vertical_speed_fpm, false);
  return leg == CircuitLeg::Base || leg == CircuitLeg::Final;
}

// True for a climb of at least 300 ft/min now, or for an earlier go-around whose aircraft is not
// yet back on its approach, even if it has levelled off. On the ground or without a position it is
// false.
bool climbing_away(const AerodromeController& c) noexcept {
  if (!c.view.position || c.view.on_ground) {
    return false;
  }
  if (c.view.vertical_speed_fpm >= kClimbingAwayFpm) {
    return true;
  }
  return c.went_around_at && !back_on_approach(c);
}

}  // namespace

ControllerResponse landing_or_continue(AerodromeController& c, std::string_view callsign, double lat, double lon,
                                       AerodromeStation station) {
  // This has to be asked before went_around_at is cleared, because the answer depends on it.
  if (climbing_away(c)) {
    c.went_around_at.reset();  // joined: its next approach is cleared as any other
    return circuit_join(c, callsign, "downwind");
  }
  c.went_around_at.reset();  // back on its approach
  // An occupied runway in use comes before any landing clearance; only when there is no reason to
  // continue the approach is the landing or arrival handled.
  if (auto r = continue_approach(c, callsign, lat, lon)) {
    return *r;
  }
  return landing_or_arrival_radial(c, callsign, lat, lon, station);
}

// Works on a const controller: it holds no request and records no clearance. The runway and wind
// are given, and the runway is expected back, whether the request is approved or refused.
ControllerResponse touch_and_go_request(const AerodromeController& c, std::string_view callsign, bool stop) {
  ControllerResponse r = reply(c, "touch-and-go", callsign, AerodromeStation::Tower);
  r.slots[stop ? "stop" : "touch"] = text::flag();
  r.slots["runway"] = num::runway_designator(c.runway_in_use, c.language);
  r.slots["wind"] = num::wind(c.wind_direction_deg, c.wind_speed_kt, std::nullopt, c.language);
  // Any counted traffic refuses the request, and the count is passed along as text.
  if (c.traffic_count > 0) {
    r.slots["refused"] = text::flag();
    r.slots["traffic"] = std::to_string(c.traffic_count);
  } else {
    r.slots["approved"] = text::flag();
  }
  r.readback["runway"] = c.runway_in_use;
  return r;
}

// 1000 ft above the field, rounded up to the next hundred. An elevation of 67 ft gives 1067, then
// 1166 / 100 = 11, so 1100 ft; an exact 1100 stays 1100. Fields at or below sea level get 1000 ft,
// which also keeps the cast to unsigned from seeing a negative value.
std::uint32_t go_around_altitude(const AerodromeController& c) noexcept {
  const std::int64_t elevation = c.aerodrome.elevation_ft;
  const std::int64_t raw = elevation < 1 ? 1000 : elevation + 1000;
  return static_cast<std::uint32_t>((raw + 99) / 100 * 100);
}

std::optional<ControllerResponse> go_around_report(AerodromeController& c, std::string_view callsign,
                                                   std::optional<std::string_view> reason) {
  // The stamp is used up by the first report, so a second one within the same minute counts as a
  // go-around of the pilot's own.
  if (c.go_around_instructed_at && common::elapsed_s(c.view.now, *c.go_around_instructed_at) < 60.0) {
    c.go_around_instructed_at.reset();  // the pilot is reading back the tower's own instruction
    return std::nullopt;
  }
  c.held_request.reset();
  // Makes climbing_away send the next landing call to the circuit until the aircraft is back on
  // base or final.
  c.went_around_at = c.view.now;
  TextMap slots = go_around_slots(c);
  // The wind is added only when it matters to the pilot: a reported windshear, or gusts in the
  // view.
  if ((reason && *reason == "windshear") || c.view.gust_kt) {
    slots["wind"] = num::wind(c.wind_direction_deg, c.wind_speed_kt, c.view.gust_kt, c.language);
  }
  return reply_with(c, "go-around-acknowledged", callsign, AerodromeStation::Tower, std::move(slots),
                    {{"altitude", std::to_string(go_around_altitude(c))}});
}

// Empty when the same instruction was given less than 60 s ago or when the runway is not occupied,
// so it can be asked repeatedly without repeating itself on the air.
std::optional<ControllerResponse> go_around_instruction(AerodromeController& c, std::string_view callsign) {
  if (c.go_around_instructed_at && common::elapsed_s(c.view.now, *c.go_around_instructed_at) < 60.0) {
    return std::nullopt;
  }
  if (!runway_picture(c, c.runway_in_use).occupied()) {
    return std::nullopt;
  }
  // The two stamps serve different ends: this one stops repeats and lets go_around_report
  // recognise the readback, the next one steers the following landing call.
  c.go_around_instructed_at = c.view.now;
  c.went_around_at = c.view.now;
  c.held_request.reset();
  return reply_with(c, "go-around-instruction", callsign, AerodromeStation::Tower, go_around_slots(c),
                    {{"altitude", std::to_string(go_around_altitude(c))}});
}

}  // namespace avrel::atc::ground
